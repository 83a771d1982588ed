#pragma once
// The content folder of the stand-in platform. A request path reaches a file
// only inside the folder: ".." segments are refused, and a symbolic link
// that leads outside is refused too.
#include <string>

namespace platform_sim {

class StaticFiles {
public:
    struct File {
        std::string content;
        std::string contentType;
    };

    // Empty Root() when the folder does not exist.
    explicit StaticFiles(const std::string& root);
    const std::string& Root() const { return root_; }

    // The file for a decoded request path; false for anything outside the
    // folder, missing or not a regular file. A folder serves its index.html.
    bool Load(const std::string& requestPath, File* file) const;

    static std::string ContentType(const std::string& fileName);

private:
    bool Inside(const std::string& realPath) const;

    std::string root_;  // resolved, without trailing "/"
};

}  // namespace platform_sim

/*
 * Maps request paths to files under one resolved folder. The constructor resolves the folder with
 * realpath; Load rebuilds the relative path segment by segment, resolves it, swaps a folder for
 * its index.html, and accepts only a regular file whose real path lies under that folder.
 * ContentType picks a MIME type from the file's extension.
 */
#include "StaticFiles.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>

namespace platform_sim {

namespace {

// realpath follows symbolic links and removes "." and ".."; a missing file yields an empty string,
// which Inside rejects.
std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

bool IsRegular(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

StaticFiles::StaticFiles(const std::string& root) {
    if (IsFolder(root))
        root_ = RealPath(root);
    if (root_ == "/")
        root_.clear();  // serving the whole file system is never meant
}

// The separator check keeps root "/srv/www" from accepting "/srv/www2/x"; the root itself does not
// count as inside.
bool StaticFiles::Inside(const std::string& realPath) const {
    return !realPath.empty() && realPath.size() > root_.size() && realPath.compare(0, root_.size(), root_) == 0 &&
           realPath[root_.size()] == '/';
}

bool StaticFiles::Load(const std::string& requestPath, File* file) const {
    if (root_.empty() || requestPath.empty() || requestPath[0] != '/')
        return false;
    std::string relative;
    std::istringstream parts(requestPath);
    std::string part;
    // Empty and "." segments are dropped, so "/a//./b" becomes "/a/b"; any ".." segment, NUL or
    // backslash refuses the whole path.
    while (std::getline(parts, part, '/')) {
        if (part.empty() || part == ".")
            continue;
        if (part == ".." || part.find('\0') != std::string::npos || part.find('\\') != std::string::npos)
            return false;
        relative += '/' + part;
    }
    std::string real = RealPath(root_ + relative);
    // A folder, the root included, is replaced by its index.html, so "/" loads the root's
    // index.html.
    if (IsFolder(real) && (real == root_ || Inside(real)))
        real = RealPath(real + "/index.html");
    // The check runs on the resolved path, so a symbolic link pointing out of the folder fails
    // here.
    if (!Inside(real) || !IsRegular(real))
        return false;

    std::ifstream in(real, std::ios::binary);
    if (!in)
        return false;
    file->content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    file->contentType = ContentType(real);
    // bad() after reading signals a read error, which refuses the file although content has been
    // filled.
    return !in.bad();
}

std::string StaticFiles::ContentType(const std::string& fileName) {
    struct Type {
        const char* extension;
        const char* type;
    };
    static const Type kTypes[] = {
        {".htm", "text/html"},          {".html", "text/html"},       {".js", "application/javascript"},
        {".css", "text/css"},           {".png", "image/png"},        {".json", "application/json"},
        {".xml", "text/xml"},           {".txt", "text/plain"},
        // The platform's pages are server pages that answer HTML.
        {".aspx", "text/html"},          {".php", "text/html"},
    };
    // The dot must come after the last slash: "/a.b/file" has no extension. The comparison ignores
    // case, so "INDEX.HTML" gives text/html, while "x.tar.gz" looks up ".gz" and gives
    // application/octet-stream.
    const std::size_t dot = fileName.rfind('.');
    const std::size_t slash = fileName.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "application/octet-stream";
    std::string extension = fileName.substr(dot);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const Type& t : kTypes) {
        if (extension == t.extension)
            return t.type;
    }
    return "application/octet-stream";
}

}  // namespace platform_sim

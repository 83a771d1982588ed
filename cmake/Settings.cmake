# Compiled-in defaults of the settings of VemoGlobal. A deployment sets them
# with -D...=value; "VemoGlobal.ini" beside a program overrides them at start.
set(KOX_DEFAULT_SERVER_ADDRESS "127.0.0.1" CACHE STRING "DefaultServerAddress")
set(KOX_DEFAULT_WEB_HOST "www.kez.example" CACHE STRING "DefaultWebHost")
set(KOX_SITE_DOMAIN "kez.example" CACHE STRING "SiteDomain")
set(KOX_BUSINESS_WEB_HOST "b2b.kez.example" CACHE STRING "BusinessWebHost")
set(KOX_BUSINESS_WEB_HOST2 "b2b2.kez.example" CACHE STRING "BusinessWebHost2")
set(KOX_CLIENT_SERVICE_HOST "client.kez.example" CACHE STRING "ClientServiceHost")
set(KOX_WCF_SERVICE_HOST "wcf.kez.example" CACHE STRING "WcfServiceHost")
set(KOX_CLIENT_WEB_HOST "miniweb.kez.example" CACHE STRING "ClientWebHost")
set(KOX_BLOG_HOST "blog.kez.example" CACHE STRING "BlogHost")
set(KOX_IM_HOST "im.kez.example" CACHE STRING "IMHost")
set(KOX_IC_MANAGE_HOST "ic.kez.example" CACHE STRING "ICManageHost")
set(KOX_FORUM_HOST "bbs.kez.example" CACHE STRING "ForumHost")
set(KOX_UPLOAD_USER "" CACHE STRING "UploadUser")
set(KOX_UPLOAD_PASSWORD "" CACHE STRING "UploadPassword")
# Shared with the platform's web site: 21 characters, placeholders %d %s %d %s.
set(KOX_SIGN_TEMPLATE "KOX%d|%s|%d|%s|SIGN!!" CACHE STRING "SignTemplate")
# Shared with the main client, which scrambles "vemo.cfg" with it: 17 characters.
set(KOX_CONFIG_KEY_PHRASE "KezPimboVemoKey17" CACHE STRING "ConfigKeyPhrase")

configure_file(${CMAKE_CURRENT_LIST_DIR}/VemoGlobalDefaults.h.in
               ${CMAKE_BINARY_DIR}/generated/VemoGlobalDefaults.h @ONLY)

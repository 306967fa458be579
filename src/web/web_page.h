// The page the gateway serves: its files, kept in the binary.
#pragma once

#include <string>
#include <string_view>

struct WebAsset {
    std::string body;
    const char* type;
};

struct WebPage {
    WebAsset index;
    WebAsset script;
    WebAsset style;
};

// The page as the gateway keeps it for its life.
WebPage web_page_make();
// The file at an HTTP path ("/", "/app.js", "/app.css"), or null.
const WebAsset* web_page_find(const WebPage& page, std::string_view path);

// The files as written in src/web/page (made into a source file by the build).
extern const std::string_view web_page_index_html;
extern const std::string_view web_page_app_js;
extern const std::string_view web_page_app_css;

// The page's files by path. The script is given the CP437 table first, from
// the one table the sysop's terminal draws with.
#include "web/web_page.h"

#include "host/cp437.h"
#include "web/web_wire.h"

namespace {

std::string cp437_table_js()
{
    std::string out = "const CP437 = [";
    for (int b = 0; b < 256; ++b) {
        if (b) out += ',';
        out += '"' + web_json_escape(b == 0 ? std::string(" ") : std::string(cp437_utf8(static_cast<std::uint8_t>(b)))) +
               '"';
    }
    return out + "];\n";
}

} // namespace

WebPage web_page_make()
{
    return WebPage {{std::string(web_page_index_html), "text/html; charset=utf-8"},
                    {cp437_table_js() + std::string(web_page_app_js), "text/javascript; charset=utf-8"},
                    {std::string(web_page_app_css), "text/css; charset=utf-8"}};
}

const WebAsset* web_page_find(const WebPage& page, std::string_view path)
{
    if (path == "/" || path == "/index.html") return &page.index;
    if (path == "/app.js") return &page.script;
    if (path == "/app.css") return &page.style;
    return nullptr;
}

#pragma once
// The page shown when the UI cannot be loaded at start, and the title used
// when even that page cannot be shown.
#include <string_view>

namespace qor::shell {

inline constexpr std::string_view kStartupErrorPage =
    "<!doctype html>"
    "<html lang='ru'>"
    "<meta charset='utf-8'>"
    "<meta name='viewport' content='width=device-width, initial-scale=1'>"
    "<title>QOR STUDIO</title>"
    "<body style='background:#171717;color:#fafafa;font:16px system-ui;padding:2rem'>"
    "<h1>Не удалось открыть QOR STUDIO</h1>"
    "<p>Закройте окно и запустите приложение снова.</p>"
    "<p>Если ошибка повторится, обратитесь в поддержку.</p>"
    "</body>"
    "</html>";

inline constexpr std::string_view kStartupFailureTitle = "QOR STUDIO — не удалось запустить WebView";

}  // namespace qor::shell

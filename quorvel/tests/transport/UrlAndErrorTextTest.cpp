/*
 * Checks two text helpers of the transport code against fixed tables: SplitUrl, which cuts an
 * address written without a scheme into host and path, and RequestErrorText, which turns a
 * negative request code into a Russian message. Each expectation prints the URL or code it was run
 * with, so a failure points to its row.
 */
#include "transport/HttpsRequest.h"

#include <gtest/gtest.h>

#include <map>

using namespace quorvel;

TEST(SplitUrl, HostUpToTheFirstSlashAndPathFromIt)
{
    struct Case {
        std::string url, host, path;
    };
    // The first slash belongs to the path, so host and path joined give the input again. Without a
    // slash the whole text is the host and the path is empty; a leading slash leaves the host
    // empty.
    const Case cases[] = {
        {"customs.example/quorvel/", "customs.example", "/quorvel/"},
        {"customs.example/prefix/quorvel/status.php", "customs.example", "/prefix/quorvel/status.php"},
        {"10.0.0.5", "10.0.0.5", ""},
        {"/quorvel/", "", "/quorvel/"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        const UrlParts parts = SplitUrl(c.url);
        EXPECT_EQ(parts.host, c.host) << c.url;
        EXPECT_EQ(parts.path, c.path) << c.url;
    }
}

TEST(RequestErrorText, OneMessagePerCodeAndNoneForOthers)
{
    // Texts are compared whole, so a wording changed in RequestErrorText has to be changed here
    // too.
    const std::map<std::int32_t, QString> messages = {
        {-1, QStringLiteral("Ошибка определения адреса сервера. Проверьте настройки DNS")},
        {-2, QStringLiteral("Ошибка создания сокета")},
        {-3, QStringLiteral("Ошибка соединения с сервером")},
        {-4, QStringLiteral("Ошибка обмена данными с PROXY сервером")},
        {-5, QStringLiteral("PROXY сервер вернул ошибку")},
        {-6, QStringLiteral("PROXY сервер вернул неверный ответ")},
        {-7, QStringLiteral("Ошибка создания контекста SSL")},
        {-8, QStringLiteral("Ошибка .")},
        {-9, QStringLiteral("Ошибка SSL соединения")},
        {-10, QStringLiteral("Ошибка передачи данных на сервер")},
        {-11, QStringLiteral("Ошибка получения данных с сервера")},
        {-12, QStringLiteral("Слишком длинный заголовок ответа сервера")},
        {-13, QStringLiteral("Ответ сервера превышает допустимый размер (MaxReply)")},
        {-14, QStringLiteral("Превышено время выполнения запроса (RequestLimit)")},
        {-15, QStringLiteral("Запрос прерван пользователем")},
        {-16, QStringLiteral("Ответ сервера нарушает протокол HTTP (длина или разбивка ответа на части). Ответ не "
                             "принят; сообщите администратору сервера")},
        {-17, QStringLiteral("Ответ сервера получен не полностью: соединение закрыто до конца ответа")},
        {-18, QStringLiteral("Сервер прислал сжатый ответ, хотя запрос сжатия не допускает. Ответ не принят; "
                             "сообщите администратору сервера")},
    };
    for (const auto& [code, text] : messages)
        EXPECT_EQ(RequestErrorText(code), text) << code;
    // Codes outside -18 to -1 must give an empty text. -19 is the first value past the table, so
    // adding that code means a new row above and another value here.
    for (const std::int32_t other : {0, 200, 500, -19, -100})
        EXPECT_TRUE(RequestErrorText(other).isEmpty()) << other;
}

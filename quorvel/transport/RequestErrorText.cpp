/*
 * Maps a request's numeric error code to a Russian text meant for people. Codes -1 to -11 belong
 * to the connection steps and stand here as bare numbers, while the later ones go by the constants
 * of RequestErrors.h: renumbering a constant there carries over to this switch, but renumbering a
 * connection step does not. The lookup keeps no state and depends on nothing but the code.
 */
#include "transport/HttpsRequest.h"
#include "transport/RequestErrors.h"

namespace quorvel {

QString RequestErrorText(std::int32_t code)
{
    switch (code) {
    case -1:
        return QStringLiteral("Ошибка определения адреса сервера. Проверьте настройки DNS");
    case -2:
        return QStringLiteral("Ошибка создания сокета");
    case -3:
        return QStringLiteral("Ошибка соединения с сервером");
    case -4:
        return QStringLiteral("Ошибка обмена данными с PROXY сервером");
    case -5:
        return QStringLiteral("PROXY сервер вернул ошибку");
    case -6:
        return QStringLiteral("PROXY сервер вернул неверный ответ");
    case -7:
        return QStringLiteral("Ошибка создания контекста SSL");
    case -8:
        return QStringLiteral("Ошибка .");
    case -9:
        return QStringLiteral("Ошибка SSL соединения");
    case -10:
        return QStringLiteral("Ошибка передачи данных на сервер");
    case -11:
        return QStringLiteral("Ошибка получения данных с сервера");
    case kReplyHeaderTooLong:
        return QStringLiteral("Слишком длинный заголовок ответа сервера");
    case kReplyTooLarge:
        return QStringLiteral("Ответ сервера превышает допустимый размер (MaxReply)");
    case kRequestTooLong:
        return QStringLiteral("Превышено время выполнения запроса (RequestLimit)");
    case kRequestCancelled:
        return QStringLiteral("Запрос прерван пользователем");
    case kReplyMalformed:
        return QStringLiteral("Ответ сервера нарушает протокол HTTP (длина или разбивка ответа на части). Ответ не принят; "
                              "сообщите администратору сервера");
    case kReplyIncomplete:
        return QStringLiteral("Ответ сервера получен не полностью: соединение закрыто до конца ответа");
    case kReplyCompressed:
        return QStringLiteral("Сервер прислал сжатый ответ, хотя запрос сжатия не допускает. Ответ не принят; "
                              "сообщите администратору сервера");
    default:
        // Zero, positive numbers and anything below -18 end here with a null string, so a caller
        // can tell an unlisted code by isEmpty(). For example, 0 and -19 both give no text.
        return {};
    }
}

}  // namespace quorvel

/*
 * Supplies the fixed Russian caption for the proxy error box.
 */
#include "transport/RequestHooks.h"

namespace quorvel {

QString ProxyErrorCaption()
{
    return QStringLiteral("Ошибка прокси сервера");
}

}  // namespace quorvel

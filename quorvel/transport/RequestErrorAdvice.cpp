// The second line of a transport failure's message: where the request went and what the user can change.
#include "transport/HttpsRequest.h"

#include "config/Config.h"

#include <openssl/x509_vfy.h>

namespace quorvel {

namespace {

// A host comes from the settings file: a long one is cut, so the line stays a line.
constexpr qsizetype kShownHostLength = 100;

// Decodes the name from the local 8-bit encoding first, so the limit counts decoded UTF-16 units
// and not bytes: 100 units are shown whole, 101 become the first 100 and an ellipsis.
QString ShownHost(const std::string& host)
{
    QString text = QString::fromLocal8Bit(host.data(), static_cast<qsizetype>(host.size()));
    if (text.size() > kShownHostLength)
        text = text.left(kShownHostLength) + QStringLiteral("…");
    return text;
}

// Follows "в файле ".
QString SettingsFile(const TPrgConfig& settings)
{
    // Without a path the generic words take its place, in the genitive so that they still read on
    // after "в файле".
    return settings.SourcePath.isEmpty() ? QStringLiteral("настроек программы") : settings.SourcePath;
}

// "Сервер: host:443 (через прокси proxy:port)."
QString Place(const QString& host, const TPrgConfig& settings)
{
    // Expects host already shortened by ShownHost; the proxy's name is shortened here.
    QString text = QStringLiteral("Сервер: %1:443").arg(host);
    // Only the low 16 bits of the port are shown: 65537 comes out as 1, and -1 as 65535.
    if (settings.UseProxy)
        text += QStringLiteral(" (через прокси %1:%2)")
                    .arg(ShownHost(settings.ProxyServer), QString::number(settings.ProxyPort & 0xFFFF));
    return text + QLatin1Char('.');
}

// Turns OpenSSL's verify result into advice, grouped by what the user can change: the trusted
// authorities, the Server parameter or the computer's clock.
QString CertificateAdvice(long check, const QString& host, const TPrgConfig& settings)
{
    switch (check) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
    // An authority of the trusted one's name that did not sign it: another authority, as far as trust goes.
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
        return QStringLiteral("Сертификат сервера %1 подписан центром сертификации, которому программа не доверяет: "
                              "добавьте этот центр в системное хранилище сертификатов или укажите его файл в "
                              "переменной окружения SSL_CERT_FILE (папку — в SSL_CERT_DIR).")
            .arg(host);
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        // Both values go in with one arg call, so a "%2" inside the host is not taken for the
        // file's placeholder.
        return QStringLiteral("Сертификат сервера выдан не на «%1»: укажите в параметре Server в файле %2 имя или адрес, "
                              "на который выдан сертификат.")
            .arg(host, SettingsFile(settings));
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return QStringLiteral("Срок действия сертификата сервера %1 истёк: проверьте дату и время на компьютере; "
                              "если они верны, сообщите администратору сервера.")
            .arg(host);
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return QStringLiteral("Сертификат сервера %1 ещё не действует: проверьте дату и время на компьютере; "
                              "если они верны, сообщите администратору сервера.")
            .arg(host);
    // The certificate check reports no error here, so the text blames no certificate and gives the
    // connection's place instead.
    case X509_V_OK:
        // arg binds before the plus: it fills only the literal, and a percent sign in the place
        // text stays as it is.
        return Place(host, settings)
               + QStringLiteral(" Защищённое соединение не установлено: проверьте параметр Server в файле %1; если он "
                                "верен, сообщите администратору сервера.")
                     .arg(SettingsFile(settings));
    default:
        return QStringLiteral("Сертификат сервера %1 не прошёл проверку (OpenSSL: %2): сообщите администратору "
                              "сервера.")
            .arg(host, QString::fromLatin1(X509_verify_cert_error_string(check)));
    }
}

}  // namespace

// Only code -9 looks at trace. Codes without advice give an empty string, among them -5 and -6,
// for which OpenProxyTunnel has already handed the proxy's reply to the hooks.
QString RequestErrorAdvice(std::int32_t code, const RequestTrace& trace, const std::string& url,
                           const TPrgConfig& settings)
{
    const std::string host = SplitUrl(url).host;
    const QString shown = ShownHost(host);
    switch (code) {
    case -1:
    case -3:
        // Without a host the place would read "Сервер: :443", so the missing setting is named
        // instead.
        if (host.empty())
            return QStringLiteral("Сервер не задан: укажите его в параметре Server в файле %1.").arg(SettingsFile(settings));
        // The Proxy section is mentioned only when a proxy is in use; either wording has the one
        // placeholder that arg fills.
        return Place(shown, settings)
               + (settings.UseProxy
                      ? QStringLiteral(" Проверьте параметр Server и раздел Proxy в файле %1 и подключение к сети.")
                      : QStringLiteral(" Проверьте параметр Server в файле %1 и подключение к сети."))
                     .arg(SettingsFile(settings));
    // OpenProxyTunnel returns this code when the exchange with the proxy failed or it stayed
    // silent, so the advice points at the proxy and not at Server.
    case -4:
        return Place(shown, settings)
               + QStringLiteral(" Проверьте раздел Proxy в файле %1 и работу прокси-сервера.").arg(SettingsFile(settings));
    case -9:
        return CertificateAdvice(trace.certificateCheck, shown, settings);
    default:
        return {};
    }
}

}  // namespace quorvel

#pragma once

// The SQL Server Browser's side of finding a named instance ("host\instance"): which data sources
// name one, the question asked of the browser (UDP) and the reading of its answer. The answer comes
// from the network and is read as hostile input: bounded, checked byte by byte, never trusted
// beyond the one port number taken from it.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace kestrum {

// The browser's UDP port.
inline constexpr quint16 SqlBrowserPort = 1434;
// The largest answer to a question about one instance: a type byte, a two-byte size and at most
// 1024 bytes of text.
inline constexpr qsizetype MaxBrowserReply = 3 + 1024;

// A data source that names an instance: the host, the instance and the port given after it (0: none).
struct NamedInstance {
    QString Host;
    QString Instance;
    quint16 Port = 0;
};

// "host\instance" or "host\instance,port" (blanks around the parts ignored). Nothing for any other
// data source, and for an instance name the browser cannot be asked about (empty, longer than 32
// characters, other than printable ASCII, or with one of the separators "\,;:/").
std::optional<NamedInstance> ParseNamedInstance(const QString& DataSource);

// The question for one instance's address (CLNT_UCAST_INST): 0x04, the name, a zero byte.
QByteArray InstanceQuery(const QString& Instance);

// What an answer (SVR_RESP: 0x05, the text's size as two bytes, little end first, then records of
// "key;value;" pairs, each record ended by ";;") says of Instance's TCP port: nothing when it is no
// well-formed answer about that instance; 0 when the instance takes no TCP connections.
std::optional<quint16> InstancePortFromReply(QByteArrayView Reply, const QString& Instance);

}  // namespace kestrum

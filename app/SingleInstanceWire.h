#pragma once

#include "app/SingleInstance.h"

#include <QByteArray>
#include <QStringList>
#include <QVariantMap>

class QLocalSocket;

// What the two channels of a hand-over carry: the bus's platform data and
// file URIs, and the fallback socket's frames.  Pure conversions (the peer's
// user id excepted); any thread.
namespace InstanceWire {

// What a stray client sends is not a request.
inline constexpr quint32 kSocketMagic = 0x5348464cu;

// The activation token as the bus's platform data carries it, and back.
QVariantMap platformData(const SingleInstance::Request &request);
QString tokenOf(const QVariantMap &data);
// Local files of `uris`; file paths as URIs.
QStringList localPaths(const QStringList &uris);
QStringList urisOf(const QStringList &paths);
// The user id of the process at the other end of a local socket; -1 when unknown.
qint64 peerUid(const QLocalSocket *socket);
// One request on the socket: its length, then the request itself.
QByteArray frame(const QString &method, const SingleInstance::Request &request);

} // namespace InstanceWire

#include "app/SingleInstanceWire.h"

#include <QDataStream>
#include <QLocalSocket>
#include <QUrl>

#include <sys/socket.h>

namespace InstanceWire {

QVariantMap platformData(const SingleInstance::Request &request)
{
    QVariantMap data;
    if (!request.activationToken.isEmpty()) {
        data.insert(QStringLiteral("activation-token"), request.activationToken);
        data.insert(QStringLiteral("desktop-startup-id"), request.activationToken);
    }
    return data;
}

QString tokenOf(const QVariantMap &data)
{
    const QString token = data.value(QStringLiteral("activation-token")).toString();
    return token.isEmpty() ? data.value(QStringLiteral("desktop-startup-id")).toString() : token;
}

QStringList localPaths(const QStringList &uris)
{
    QStringList paths;
    for (const QString &uri : uris) {
        const QUrl url(uri);
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    return paths;
}

QStringList urisOf(const QStringList &paths)
{
    QStringList uris;
    for (const QString &path : paths)
        uris << QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded());
    return uris;
}

// The user id of the process at the other end of a local socket; -1 when unknown.
qint64 peerUid(const QLocalSocket *socket)
{
    struct ucred cred = {};
    socklen_t len = sizeof cred;
    if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return -1;
    return qint64(cred.uid);
}

QByteArray frame(const QString &method, const SingleInstance::Request &request)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << kSocketMagic << method << urisOf(request.paths) << request.activationToken;
    QByteArray framed;
    QDataStream head(&framed, QIODevice::WriteOnly);
    head << quint32(payload.size());
    return framed + payload;
}

} // namespace InstanceWire

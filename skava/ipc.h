#pragma once
// The single-instance channel: a start with files first offers them to a
// running instance over TCP on 127.0.0.1; every instance listens for such
// offers on a thread of its own and hands them to its host on the UI thread.
//
// Wire format: one JSON array of path strings per connection, ASCII only
// (every other character as a \u escape), items separated by ", ", nothing
// before or after; the listener answers "OK" when it took the request.
// Only processes of our own user are talked to or listened to.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QThread>

#include <optional>

namespace skava {

class ViewerHost;

// The channel's port: 52184, or VELMO_IPC_PORT when set (tests run their
// instances on a port of their own).
quint16 ipc_port();

// The request bytes for a list of paths.
QByteArray encode_request(const QStringList& paths);

// The paths of a complete request, or nothing when the bytes are not UTF-8
// JSON holding an array of strings.
std::optional<QStringList> decode_request(const QByteArray& bytes);

// Whether the bytes already hold a complete JSON value (the request has arrived).
bool request_complete(const QByteArray& bytes);

// The owner uid of the IPv4 TCP socket with the given local and remote ports
// on 127.0.0.1, read from the text of /proc/net/tcp; nothing when no row matches.
std::optional<uint> tcp_socket_owner(const QByteArray& proc_net_tcp, quint16 local_port, quint16 remote_port);

// Whether the process at the other end of a loopback connection runs as our
// user. True where the platform gives no way to tell.
bool peer_is_our_user(quint16 our_port, quint16 peer_port);

// Offers the files to a running instance; true when it answered "OK".
// Relative paths are made absolute first: the other instance has another
// working folder.
bool _try_send_to_existing(const QStringList& files);

// Lives on the UI thread and opens what the listener received.
class IPCBridge : public QObject {
    Q_OBJECT

public:
    explicit IPCBridge(ViewerHost* host, QObject* parent = nullptr);

    void _open_files(const QStringList& files);

signals:
    void files_received(const QStringList& files);

private:
    ViewerHost* _launcher;  // the host it serves, either kind
};

class IPCListener;

// The listener: binds at construction (inactive when the port is taken) and
// serves requests on its own thread until stop().
class IPCServer {
public:
    explicit IPCServer(ViewerHost* host);
    ~IPCServer();

    bool active() const { return _listener != nullptr; }
    void stop();

    IPCBridge* bridge() const { return _bridge.get(); }

private:
    std::unique_ptr<IPCBridge> _bridge;
    QThread _thread;
    IPCListener* _listener = nullptr;  // lives on _thread
};

}  // namespace skava

/*
 * Lets a second start hand its files to the instance already running, over a TCP port on the
 * loopback address. The sender connects and checks that the listener runs as the same user. It
 * then writes the absolute paths as a JSON array of strings and counts the handoff as done only on
 * the reply "OK". The running instance listens on a thread of its own, checks the user behind each
 * connection and buffers the request until it parses, reaches 64 KiB, the peer disconnects or a
 * second passes. It then emits the paths through IPCBridge, whose queued connection opens them on
 * the bridge's thread and raises the newest window. The peer's user comes from socket diagnostics
 * or /proc/net/tcp on Linux and from the TCP table and process tokens on Windows; elsewhere no
 * check is made.
 */
#include "skava/ipc.h"

#include "skava/host.h"
#include "skava/log.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

#include <nlohmann/json.hpp>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#ifdef Q_OS_LINUX
#include <cerrno>

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#ifdef Q_OS_WIN
#include <windows.h>
#include <iphlpapi.h>
#include <memory>
#endif

namespace skava {

namespace {

constexpr quint16 DEFAULT_PORT = 52184;
// Each blocking wait of the sender is limited to this, per step.
constexpr int SENDER_TIMEOUT_MS = 1000;
constexpr int READ_DEADLINE_MS = 1000;
constexpr qsizetype MAX_REQUEST_BYTES = 65536;
// Enough for "OK"; whatever follows within the cap makes the reply compare unequal.
constexpr qint64 MAX_REPLY_BYTES = 16;

// Both sides use only the loopback address, so the port is never opened on other interfaces.
const QHostAddress LOOPBACK(QHostAddress::LocalHost);

void append_escaped(QByteArray& out, QChar c) {
    const char16_t u = c.unicode();
    switch (u) {
    case u'"': out += "\\\""; return;
    case u'\\': out += "\\\\"; return;
    case u'\n': out += "\\n"; return;
    case u'\r': out += "\\r"; return;
    case u'\t': out += "\\t"; return;
    case u'\b': out += "\\b"; return;
    case u'\f': out += "\\f"; return;
    default: break;
    }
    if (u < 0x20 || u > 0x7e) {
        // UTF-16 units, so characters beyond U+FFFF become surrogate pairs.
        out += QByteArray("\\u") + QByteArray::number(u, 16).rightJustified(4, '0');
        return;
    }
    out += char(u);
}

}  // namespace

quint16 ipc_port() {
    bool ok = false;
    // The port comes from an environment variable. A non-number, 0, or anything from 65536 up
    // falls back to the default; a negative value becomes a large uint and falls back too.
    const uint port = qEnvironmentVariableIntValue("VELMO_IPC_PORT", &ok);
    return ok && port > 0 && port < 65536 ? quint16(port) : DEFAULT_PORT;
}

// Example: the paths a and b"c encode as ["a", "b\"c"], and an empty list encodes as [].
QByteArray encode_request(const QStringList& paths) {
    QByteArray out = "[";
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (i > 0)
            out += ", ";
        out += '"';
        for (QChar c : paths[i])
            append_escaped(out, c);
        out += '"';
    }
    out += ']';
    return out;
}

// True only when the whole buffer is one valid JSON value. A partial ["a" is rejected, so the
// listener keeps reading.
bool request_complete(const QByteArray& bytes) { return nlohmann::json::accept(bytes.begin(), bytes.end()); }

std::optional<QStringList> decode_request(const QByteArray& bytes) {
    // Parsed without exceptions. Malformed input gives a discarded value, which is not an array
    // and is therefore rejected.
    const nlohmann::json value = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!value.is_array())
        return std::nullopt;
    QStringList paths;
    for (const auto& item : value) {
        // A single non-string element rejects the whole request. An empty array is accepted as an
        // empty list.
        if (!item.is_string())
            return std::nullopt;
        // Every character as sent: QString::fromUtf8 would drop a leading U+FEFF as a byte order mark.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        const std::string& text = item.get_ref<const std::string&>();
        paths.append(utf8.decode(QByteArrayView(text.data(), qsizetype(text.size()))));
    }
    return paths;
}

std::optional<uint> tcp_socket_owner(const QByteArray& proc_net_tcp, quint16 local_port, quint16 remote_port) {
    // Rows read "sl local_address rem_address st ... uid ...". An address is
    // the IPv4 value in network byte order printed as a native integer, then
    // the port, both in hex.
    const quint32 loopback = qToBigEndian(quint32(0x7F000001));
    const QByteArray local = QString::asprintf("%08X:%04X", loopback, uint(local_port)).toLatin1();
    const QByteArray remote = QString::asprintf("%08X:%04X", loopback, uint(remote_port)).toLatin1();
    for (const QByteArray& line : proc_net_tcp.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 8 || fields[1] != local || fields[2] != remote)
            continue;
        bool ok = false;
        // Field 7 is the uid. The first row that matches both ends and has a number there decides.
        const uint uid = fields[7].toUInt(&ok);
        if (ok)
            return uid;
    }
    return std::nullopt;
}

#if defined(Q_OS_LINUX)
namespace {

struct DiagnosedOwner {
    // Found when the kernel reports the socket, Missing when it answers ENOENT. Unanswered covers
    // everything else: no netlink socket, a failed send, no queued reply, or another error.
    enum { Found, Missing, Unanswered } result = Unanswered;
    uint uid = 0;
};

// The owner of the IPv4 TCP socket 127.0.0.1:local_port with the given remote
// end, asked of the kernel's socket diagnostics: one lookup, where reading
// /proc/net/tcp walks every socket of the system (milliseconds per connection
// once thousands linger).
DiagnosedOwner diagnose_owner(quint16 local_port, quint32 remote_address, quint16 remote_port) {
    DiagnosedOwner owner;
    // Once this succeeds, every path below passes through the close at the end.
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return owner;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } query{};
    query.header.nlmsg_len = sizeof query;
    query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    query.header.nlmsg_flags = NLM_F_REQUEST;
    query.request.sdiag_family = AF_INET;
    query.request.sdiag_protocol = IPPROTO_TCP;
    // All states, so connections in any TCP state match.
    query.request.idiag_states = ~0u;
    query.request.id.idiag_sport = htons(local_port);
    query.request.id.idiag_dport = htons(remote_port);
    // The local end is always 127.0.0.1. remote_address is taken in host order and converted here.
    query.request.id.idiag_src[0] = htonl(INADDR_LOOPBACK);
    query.request.id.idiag_dst[0] = htonl(remote_address);
    // No cookie, so the kernel looks the socket up by addresses and ports alone.
    query.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    query.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;

    if (::sendto(fd, &query, sizeof query, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) ==
        ssize_t(sizeof query)) {
        alignas(nlmsghdr) char reply[8192];
        const ssize_t n = ::recv(fd, reply, sizeof reply, MSG_DONTWAIT);  // answered during sendto
        const auto* header = reinterpret_cast<const nlmsghdr*>(reply);
        if (n > 0 && NLMSG_OK(header, size_t(n))) {
            // Found requires a reply long enough to hold an inet_diag_msg, and only the first
            // message of the reply is read.
            if (header->nlmsg_type == SOCK_DIAG_BY_FAMILY && header->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                owner.result = DiagnosedOwner::Found;
                owner.uid = static_cast<const inet_diag_msg*>(NLMSG_DATA(header))->idiag_uid;
            } else if (header->nlmsg_type == NLMSG_ERROR && header->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)) &&
                       static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error == -ENOENT) {
                owner.result = DiagnosedOwner::Missing;
            }
        }
    }
    ::close(fd);
    return owner;
}

}  // namespace

bool peer_is_our_user(quint16 our_port, quint16 peer_port) {
    // Looked up from the peer's own side, where its local port is peer_port and its remote port is
    // ours. The uid is compared with this process's effective uid.
    const DiagnosedOwner peer = diagnose_owner(peer_port, INADDR_LOOPBACK, our_port);
    if (peer.result == DiagnosedOwner::Found)
        return peer.uid == uint(::geteuid());
    // A peer the kernel does not know has gone already, provided it knows our
    // listening socket; otherwise its diagnostics do not serve TCP here.
    if (peer.result == DiagnosedOwner::Missing &&
        diagnose_owner(our_port, INADDR_ANY, 0).result == DiagnosedOwner::Found)
        return false;
    // The fallback when diagnostics did not settle it: the whole table is scanned. An unreadable
    // file counts as not our user.
    QFile table("/proc/net/tcp");
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const std::optional<uint> owner = tcp_socket_owner(table.readAll(), peer_port, our_port);
    return owner && *owner == uint(::geteuid());
}
#elif defined(Q_OS_WIN)
namespace {

// The SID of the user a process runs as, or null.
std::unique_ptr<BYTE[]> process_user_sid(HANDLE process) {
    HANDLE token = nullptr;
    // Returns the TOKEN_USER bytes of the process.
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return nullptr;
    DWORD size = 0;
    // This first call only reports the size needed. A size of 0 makes ok false without a second
    // call.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    auto buffer = std::make_unique<BYTE[]>(size);
    const bool ok = size && GetTokenInformation(token, TokenUser, buffer.get(), size, &size);
    CloseHandle(token);
    return ok ? std::move(buffer) : nullptr;
}

}  // namespace

bool peer_is_our_user(quint16 our_port, quint16 peer_port) {
    ULONG size = 0;
    // This first call only reports the size of the table of IPv4 TCP connections with their owning
    // process ids.
    GetExtendedTcpTable(nullptr, &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_ALL, 0);
    auto buffer = std::make_unique<BYTE[]>(size);
    auto* table = reinterpret_cast<MIB_TCPTABLE_OWNER_PID*>(buffer.get());
    if (GetExtendedTcpTable(table, &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_ALL, 0) != NO_ERROR)
        return false;
    const DWORD loopback = htonl(INADDR_LOOPBACK);
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_TCPROW_OWNER_PID& row = table->table[i];
        if (row.dwLocalAddr != loopback || ntohs(u_short(row.dwLocalPort)) != peer_port ||
            ntohs(u_short(row.dwRemotePort)) != our_port)
            continue;
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, row.dwOwningPid);
        // A process that cannot be opened counts as another user's, and so does a missing row.
        if (!process)
            return false;
        const auto theirs = process_user_sid(process);
        CloseHandle(process);
        const auto ours = process_user_sid(GetCurrentProcess());
        // Both SIDs must be read, and they must be equal.
        return theirs && ours &&
               EqualSid(reinterpret_cast<TOKEN_USER*>(theirs.get())->User.Sid,
                        reinterpret_cast<TOKEN_USER*>(ours.get())->User.Sid);
    }
    return false;
}
#else
// Every peer is accepted on other platforms.
bool peer_is_our_user(quint16, quint16) { return true; }
#endif

// --- Sender ----------------------------------------------------------------------

bool _try_send_to_existing(const QStringList& files) {
    // Made absolute here, because the running instance has its own working directory.
    QStringList absolute;
    for (const QString& file : files)
        absolute.append(QFileInfo(file).absoluteFilePath());

    QTcpSocket socket;
    socket.connectToHost(LOOPBACK, ipc_port());
    // No connection within the timeout means there is no listener, and the result is false.
    if (!socket.waitForConnected(SENDER_TIMEOUT_MS))
        return false;
    // Our paths go only to a listener of our own user; its "OK" is trusted only then.
    if (!peer_is_our_user(socket.localPort(), socket.peerPort()))
        return false;
#ifdef Q_OS_WIN
    AllowSetForegroundWindow(ASFW_ANY);  // lets the running instance come to the front
#endif
    socket.write(encode_request(absolute));
    // Each pending write waits up to the timeout; any wait that runs out gives up.
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(SENDER_TIMEOUT_MS))
            return false;
    if (!socket.waitForReadyRead(SENDER_TIMEOUT_MS))
        return false;
    // Only exactly "OK" counts as success.
    const QByteArray reply = socket.read(MAX_REPLY_BYTES);
    socket.close();
    return reply == "OK";
}

// --- Bridge ----------------------------------------------------------------------

IPCBridge::IPCBridge(ViewerHost* host, QObject* parent) : QObject(parent), _launcher(host) {
    // Queued, so paths emitted on the listener thread are opened on the bridge's thread.
    connect(this, &IPCBridge::files_received, this, &IPCBridge::_open_files, Qt::QueuedConnection);
}

void IPCBridge::_open_files(const QStringList& files) {
    qCInfo(lc).noquote() << QStringLiteral("IPC: received %1 files").arg(files.size());
    // One path opens a single viewer and several open a grid. With none, nothing opens, but the
    // newest window is still raised.
    if (files.size() == 1)
        _launcher->_open_single(files.first(), {});
    else if (files.size() > 1)
        _launcher->_open_as_grid(files);

    QPointer<QWidget> newest;
    // The last live entry of _viewers is taken as the newest.
    for (const QPointer<QWidget>& window : _launcher->_viewers)
        if (window)
            newest = window;
    if (!newest)
        return;
    // Un-minimised first, since raising a minimised window leaves it hidden.
    newest->setWindowState(newest->windowState() & ~Qt::WindowMinimized);
    newest->raise();
    newest->activateWindow();
#ifdef Q_OS_WIN
    const HWND handle = reinterpret_cast<HWND>(newest->winId());
    const DWORD foreground_thread = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
    const DWORD this_thread = GetCurrentThreadId();
    // Attaching to the foreground window's input queue lets SetForegroundWindow take effect; the
    // queues are detached again at once.
    const bool attach = foreground_thread != this_thread;
    if (attach)
        AttachThreadInput(foreground_thread, this_thread, TRUE);
    BringWindowToTop(handle);
    SetForegroundWindow(handle);
    if (attach)
        AttachThreadInput(foreground_thread, this_thread, FALSE);
#endif
}

// --- Listener --------------------------------------------------------------------

// Runs on the listener thread: accepts connections, reads each request until
// it is complete, 64 KiB arrived or a second passed, then judges it.
class IPCListener : public QObject {
public:
    explicit IPCListener(IPCBridge* bridge) : _bridge(bridge) {}

    // Called on the listener thread, so the server and its sockets belong to that thread. At most
    // 5 connections wait to be accepted.
    bool listen() {
        _server = new QTcpServer(this);
        _server->setMaxPendingConnections(5);
        if (!_server->listen(LOOPBACK, ipc_port()))
            return false;
        connect(_server, &QTcpServer::newConnection, this, &IPCListener::accept_pending);
        return true;
    }

    void close() {
        if (_server)
            _server->close();
    }

private:
    void accept_pending() {
        // Drains every waiting connection. Parenting each one to the listener means deleting the
        // listener also deletes any socket still open.
        while (QTcpSocket* socket = _server->nextPendingConnection()) {
            socket->setParent(this);
            // The user is checked before a single byte is read.
            if (!peer_is_our_user(_server->serverPort(), socket->peerPort())) {
                socket->abort();  // another account's process: it learns nothing
                socket->deleteLater();
                continue;
            }
            serve(socket);
        }
    }

    void serve(QTcpSocket* socket) {
        // The buffer is shared by the three triggers: a complete read, a disconnect and the
        // deadline. The judged flag lets only the first one finish the request and free the
        // buffer. The deadline timer is a child of the socket and goes with it.
        auto* buffer = new QByteArray;
        auto* deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        auto judged = std::make_shared<bool>(false);
        auto judge = [this, socket, buffer, judged] {
            if (*judged)
                return;
            *judged = true;
            finish(socket, *buffer);
            delete buffer;
        };
        connect(socket, &QTcpSocket::readyRead, this, [socket, buffer, judge] {
            // Reads no more than what is left of 64 KiB: with 60000 bytes buffered, at most 5536
            // more are read.
            buffer->append(socket->read(MAX_REQUEST_BYTES - buffer->size()));
            if (buffer->size() >= MAX_REQUEST_BYTES || request_complete(*buffer))
                judge();
        });
        connect(socket, &QTcpSocket::disconnected, this, judge);
        connect(deadline, &QTimer::timeout, this, judge);
        deadline->start(READ_DEADLINE_MS);
    }

    void finish(QTcpSocket* socket, const QByteArray& request) {
        // An empty request is rejected without parsing. A valid one is replied to with "OK",
        // flushed, and then the connection is closed gracefully.
        const std::optional<QStringList> paths = request.isEmpty() ? std::nullopt : decode_request(request);
        if (paths) {
            emit _bridge->files_received(*paths);  // queued to the UI thread
            socket->write("OK");
            socket->flush();
            socket->disconnectFromHost();
        } else {
            socket->abort();  // no reply for what is not a request
        }
        socket->deleteLater();
    }

    IPCBridge* _bridge;
    QTcpServer* _server = nullptr;
};

IPCServer::IPCServer(ViewerHost* host) : _bridge(std::make_unique<IPCBridge>(host)) {
    _thread.setObjectName("velmo-ipc");
    _thread.start();
    // The listener is moved to the thread, and listen is called there with a blocking call, so the
    // constructor knows the result before going on. Capturing listening by reference is only
    // possible because the call blocks.
    auto* listener = new IPCListener(_bridge.get());
    listener->moveToThread(&_thread);
    bool listening = false;
    QMetaObject::invokeMethod(listener, [listener, &listening] { listening = listener->listen(); },
                              Qt::BlockingQueuedConnection);
    if (listening) {
        _listener = listener;
        return;
    }
    // The port is taken: this instance runs without a listener.
    QMetaObject::invokeMethod(listener, [listener] { delete listener; }, Qt::BlockingQueuedConnection);
    _thread.quit();
    _thread.wait();
}

IPCServer::~IPCServer() { stop(); }

void IPCServer::stop() {
    if (_listener) {
        // _listener is cleared before deletion, so a second stop, such as the one the destructor
        // makes, skips this. The blocking delete closes the server and its sockets on their own
        // thread before the thread quits.
        IPCListener* listener = _listener;
        _listener = nullptr;
        QMetaObject::invokeMethod(listener, [listener] { delete listener; }, Qt::BlockingQueuedConnection);
    }
    if (_thread.isRunning()) {
        _thread.quit();
        _thread.wait();
    }
}

}  // namespace skava

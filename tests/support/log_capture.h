/*
 * Records the text of each log message whose category is velmo_viewer, for as long as an instance
 * lives. It installs a process-wide message handler and keeps the text in one static list that
 * every instance shares. The destructor puts back whatever handler was installed before.
 */
#pragma once
// Collects the program's log messages (category velmo_viewer) while alive.

#include <QLoggingCategory>
#include <QStringList>

class LogCapture {
public:
    LogCapture() {
        lines().clear();
        previous() = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(previous()); }

    const QStringList& messages() const { return lines(); }
    bool contains(const QString& text) const {
        for (const QString& line : lines())
            if (line.contains(text))
                return true;
        return false;
    }
    int count(const QString& text) const {
        int n = 0;
        for (const QString& line : lines())
            n += line.contains(text) ? 1 : 0;
        return n;
    }
    void clear() { lines().clear(); }

private:
    static QStringList& lines() {
        static QStringList stored;
        return stored;
    }
    static QtMessageHandler& previous() {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    // Messages of any other category, and messages with no category, are dropped; no message is
    // passed on to the earlier handler.
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message) {
        if (context.category && QLatin1String(context.category) == QLatin1String("velmo_viewer"))
            lines().append(message);
    }
};

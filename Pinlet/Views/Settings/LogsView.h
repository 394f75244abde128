#pragma once

#include "Foundation/LogStore.h"

#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class QListView;
class QStackedWidget;

namespace pinlet {

class EmptyLogsView;
class LoadingView;
class LogEntryModel;

// The Logs tab: the application's own log entries of the last hour, oldest first, read back
// from the process's log store each time the tab comes on screen. The read runs on the thread
// pool; only opening the store and the state changes happen on the main thread. A failure is
// written to standard output, never shown in the window.
class LogsView : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds timeWindow{3600};
    static constexpr int maximumFormHeight = 400;

    // Reads the entries dated at or after the given time, oldest first; may throw.
    using LogReader = std::function<std::vector<LogEntry>(std::chrono::system_clock::time_point)>;
    // Opens the store; nothing when it cannot be opened.
    using StoreOpener = std::function<std::optional<LogReader>()>;

    enum class Content { loading, empty, entries };

    // Reads the process's own LogStore.
    explicit LogsView(QWidget* parent = nullptr);
    LogsView(StoreOpener opener, QWidget* parent = nullptr);

    // Starts one read; reads already running are not cancelled and the last one to finish
    // decides what is shown.
    void fetchLogs();

    const std::vector<LogEntry>& logs() const;
    bool isLoading() const { return isLoading_; }
    Content content() const;
    QListView* listView() const { return list_; }
    LoadingView* loadingView() const { return loading_; }
    EmptyLogsView* emptyView() const { return empty_; }

signals:
    // A read has finished, successfully or not, and its outcome is on screen.
    void fetchFinished();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setLoading(bool loading);
    void showContent();

    StoreOpener opener_;
    bool isLoading_ = false;
    LogEntryModel* model_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    LoadingView* loading_ = nullptr;
    EmptyLogsView* empty_ = nullptr;
    QListView* list_ = nullptr;
};

} // namespace pinlet

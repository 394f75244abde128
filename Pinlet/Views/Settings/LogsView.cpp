#include "Views/Settings/LogsView.h"

#include "Foundation/AsyncTask.h"
#include "Foundation/Logger.h"
#include "Views/Common/GroupedForm.h"
#include "Views/Common/GroupedFormSection.h"
#include "Views/Settings/EmptyLogsView.h"
#include "Views/Settings/LoadingView.h"
#include "Views/Settings/LogEntryModel.h"
#include "Views/Settings/LogEntryRow.h"

#include "Views/Common/FormStyle.h"

#include <QListView>
#include <QScrollBar>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cstdio>
#include <exception>
#include <string>

namespace pinlet {

namespace {

// About 5 ms of measuring rows at a time.
constexpr int layoutBatchSize = 200;

// The two failures go to standard output as plain lines, not to the log the viewer reads.
void writeLine(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

struct FetchResult {
    std::vector<LogEntry> entries;
    std::optional<std::string> error;
};

LogsView::StoreOpener processStore() {
    return []() -> std::optional<LogsView::LogReader> {
        return [](std::chrono::system_clock::time_point since) {
            return LogStore::shared().entriesSince(since);
        };
    };
}

} // namespace

LogsView::LogsView(QWidget* parent) : LogsView(processStore(), parent) {}

LogsView::LogsView(StoreOpener opener, QWidget* parent) : QWidget(parent), opener_(std::move(opener)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(formstyle::tabPadding);

    auto* form = new GroupedForm(this);
    form->setFixedHeight(maximumFormHeight);
    auto* section = form->addSection();

    stack_ = new QStackedWidget;
    loading_ = new LoadingView(stack_);
    empty_ = new EmptyLogsView(stack_);
    model_ = new LogEntryModel(this);
    list_ = new QListView(stack_);
    list_->setModel(model_);
    list_->setItemDelegate(new LogEntryRow(list_));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setUniformItemSizes(false);
    // Rows wrap their message to the list's width, so their heights change with it.
    list_->setResizeMode(QListView::Adjust);
    // An hour of entries is tens of thousands of rows, each measured for its wrapped height;
    // laying them out in batches between other events keeps the window answering meanwhile.
    list_->setLayoutMode(QListView::Batched);
    list_->setBatchSize(layoutBatchSize);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->viewport()->setAutoFillBackground(false);
    // A slim overlay-style scroll bar, as the rounded box has little room at its edge.
    formstyle::followPalette(list_->verticalScrollBar(), [](QWidget* target, const QPalette& inherited) {
        const QString sheet =
            QStringLiteral(
                "QScrollBar:vertical { width: 8px; background: transparent; margin: 2px 0; }"
                "QScrollBar::handle:vertical { background: %1; border-radius: 4px;"
                " min-height: 24px; }"
                "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
                .arg(formstyle::styleSheetColor(formstyle::tint(inherited, 0.25)));
        if (target->styleSheet() != sheet)
            target->setStyleSheet(sheet);
    });
    list_->setAutoFillBackground(false);
    stack_->addWidget(loading_);
    stack_->addWidget(empty_);
    stack_->addWidget(list_);
    stack_->setCurrentWidget(empty_);
    section->addRow(stack_, QMargins(10, 6, 10, 6));

    outer->addWidget(form);
}

const std::vector<LogEntry>& LogsView::logs() const {
    return model_->entries();
}

LogsView::Content LogsView::content() const {
    if (stack_->currentWidget() == loading_)
        return Content::loading;
    if (stack_->currentWidget() == empty_)
        return Content::empty;
    return Content::entries;
}

void LogsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window coming back from the minimised state is not the tab coming on screen.
    if (!event->spontaneous())
        fetchLogs();
}

void LogsView::fetchLogs() {
    setLoading(true);
    const std::string subsystem = loggerSubsystem();
    std::optional<LogReader> reader = opener_ ? opener_() : std::nullopt;
    if (!reader) {
        writeLine("Error: Unable to create OSLogStore");
        setLoading(false);
        emit fetchFinished();
        return;
    }
    const auto start = std::chrono::system_clock::now() - timeWindow;
    // A read that finishes after the view is gone is dropped, and its result always arrives
    // through the event loop, never inside this call.
    AsyncTask::run(
        this,
        [read = std::move(*reader), start, subsystem]() -> FetchResult {
            FetchResult result;
            try {
                for (auto& entry : read(start)) {
                    if (entry.subsystem == subsystem)
                        result.entries.push_back(std::move(entry));
                }
            } catch (const std::exception& error) {
                result.error = error.what();
            } catch (...) {
                result.error = "Unknown error";
            }
            return result;
        },
        [this](FetchResult result) {
            if (result.error)
                writeLine("Error fetching logs: " + *result.error);
            else
                model_->setEntries(std::move(result.entries));
            setLoading(false);
            emit fetchFinished();
        });
}

void LogsView::setLoading(bool loading) {
    isLoading_ = loading;
    showContent();
}

void LogsView::showContent() {
    if (isLoading_)
        stack_->setCurrentWidget(loading_);
    else if (model_->rowCount() == 0)
        stack_->setCurrentWidget(empty_);
    else
        stack_->setCurrentWidget(list_);
}

} // namespace pinlet

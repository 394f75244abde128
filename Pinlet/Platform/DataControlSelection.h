#pragma once

#include "Platform/WaylandConnection.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <deque>
#include <vector>

struct wl_callback;
struct wl_registry;
struct wl_seat;
struct zwlr_data_control_device_v1;
struct zwlr_data_control_manager_v1;
struct zwlr_data_control_offer_v1;
struct zwlr_data_control_source_v1;

namespace pinlet {

// The clipboard of a Wayland session, set without an input of the user in Pinlet: the text
// becomes the selection of the compositor's seat through its clipboard-manager protocol (wlroots'
// data-control, which sway and KDE offer), on a connection of Pinlet's own. Pinlet itself hands
// the text to each application that pastes it, from memory, until another client's copy replaces
// it; then, or when the compositor goes away, the connection closes, so that Pinlet is not told of
// every later copy in the session. Nothing of the text is ever written anywhere else.
//
// Each setSelection() is answered once, in the order asked: by copied() once the compositor has
// taken the text, or by failed() with a reason that names no text.
//
// Main thread only.
class DataControlSelection : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultAnswerTimeout{10000};

    // A compositor that does not answer within `answerTimeout` is given up on.
    explicit DataControlSelection(std::chrono::milliseconds answerTimeout = defaultAnswerTimeout,
                                  QObject* parent = nullptr);
    ~DataControlSelection() override;
    DataControlSelection(const DataControlSelection&) = delete;
    DataControlSelection& operator=(const DataControlSelection&) = delete;

    // Makes `text` the selection, replacing whatever (of ours or another client's) was.
    void setSelection(const QByteArray& text);

    // Whether Pinlet is connected to the compositor: from a setSelection() on, as long as a text
    // of ours is the selection or is on its way to be.
    bool isConnected() const { return connection_.isOpen(); }

signals:
    void copied();
    void failed(const QString& reason);

private:
    friend struct DataControlListeners;

    void offerAsSelection(const QByteArray& text);
    // Acts on what the listeners took note of.
    void settle();
    // Closes the connection; every setSelection() not answered yet fails with `reason`.
    void endWith(const QString& reason);
    void disconnectFromCompositor();

    WaylandConnection connection_;
    QTimer answerTimer_;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    zwlr_data_control_manager_v1* manager_ = nullptr;
    zwlr_data_control_device_v1* device_ = nullptr;
    // The offer of the selection the compositor announced last: never read, destroyed when the
    // next comes.
    zwlr_data_control_offer_v1* offer_ = nullptr;
    // Our sources with the texts they serve, the newest last: each stays until the compositor
    // cancels it, since a paste asked for while it was the selection may still come.
    struct Served {
        zwlr_data_control_source_v1* source;
        QByteArray text;
    };
    std::vector<Served> served_;
    std::vector<Served>::iterator served(zwlr_data_control_source_v1* source);

    // Asked before the compositor named its globals.
    QList<QByteArray> waiting_;
    // The answer to the question for the globals, then one for each text offered, in order.
    wl_callback* globalsAnswer_ = nullptr;
    std::deque<wl_callback*> confirmations_;

    // What the listeners took note of, for settle().
    bool globalsKnown_ = false;
    int confirmed_ = 0;
    bool deviceFinished_ = false;
};

} // namespace pinlet

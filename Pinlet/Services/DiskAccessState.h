#pragma once

#include <QMetaType>
#include <QString>

namespace pinlet {

// The state of access to the Messages database, with the text the status line shows for it.
// Only needsPermission (the initial value), databaseNotFound and hasDiskAccess are produced by
// the application; the other cases exist for the views that tell them apart.
class DiskAccessState {
public:
    enum class Kind {
        error,
        needsPermission,
        hasPermission,
        staleBookmark,
        diskAccessDenied,
        databaseNotFound,
        hasDiskAccess
    };

    DiskAccessState() = default;

    static DiskAccessState error(const QString& text) { return DiskAccessState(Kind::error, text); }
    static DiskAccessState needsPermission() { return DiskAccessState(Kind::needsPermission); }
    static DiskAccessState hasPermission() { return DiskAccessState(Kind::hasPermission); }
    static DiskAccessState staleBookmark() { return DiskAccessState(Kind::staleBookmark); }
    static DiskAccessState diskAccessDenied() { return DiskAccessState(Kind::diskAccessDenied); }
    static DiskAccessState databaseNotFound() { return DiskAccessState(Kind::databaseNotFound); }
    static DiskAccessState hasDiskAccess() { return DiskAccessState(Kind::hasDiskAccess); }

    Kind kind() const { return kind_; }
    // The text carried by the error case; empty for every other case.
    const QString& errorText() const { return errorText_; }
    QString statusText() const;

    friend bool operator==(const DiskAccessState&, const DiskAccessState&) = default;

private:
    explicit DiskAccessState(Kind kind, const QString& errorText = {}) : kind_(kind), errorText_(errorText) {}

    Kind kind_ = Kind::needsPermission;
    QString errorText_;
};

} // namespace pinlet

Q_DECLARE_METATYPE(pinlet::DiskAccessState)

/*
 * Builds the welcome screen as one vertical column. The header holds the app icon, a large title
 * and, when given, the version. The body holds an instruction line, the list of setup steps and a
 * large start button. The start button, or Ctrl+Return, marks onboarding as completed on the
 * manager if the manager still exists.
 */
#include "Views/Onboarding/OnboardingView.h"

#include "Platform/SymbolImages.h"
#include "Services/AppStateManager.h"
#include "Views/Common/FormStyle.h"
#include "Views/Onboarding/OnboardingTaskList.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace pinlet {

namespace {
constexpr int iconSize = 128;
constexpr int titlePixelSize = 38;
} // namespace

OnboardingView::OnboardingView(AppStateManager* appStateManager, std::optional<QString> version,
                               QWidget* parent)
    : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 56, 8, 28);
    outer->setSpacing(36);

    auto* header = new QVBoxLayout;
    header->setSpacing(8);
    icon_ = new QLabel(this);
    icon_->setObjectName(QStringLiteral("icon"));
    icon_->setFixedSize(iconSize, iconSize);
    icon_->setPixmap(appPixmap(QStringLiteral("icon"), QSize(iconSize, iconSize), devicePixelRatioF()));
    header->addWidget(icon_, 0, Qt::AlignHCenter);
    title_ = formstyle::makeLabel(tr("Welcome to Pinlet"), formstyle::TextStyle::body, this);
    QFont titleFont = title_->font();
    titleFont.setPixelSize(titlePixelSize);
    titleFont.setWeight(QFont::Normal);
    title_->setFont(titleFont);
    header->addWidget(title_, 0, Qt::AlignHCenter);
    // Without a version no version label is created, and the header has only the icon and title.
    if (version) {
        version_ = formstyle::makeLabel(tr("Version ") + *version, formstyle::TextStyle::body, this);
        formstyle::applySecondaryColor(version_);
        header->addWidget(version_, 0, Qt::AlignHCenter);
    }
    outer->addLayout(header);

    auto* body = new QVBoxLayout;
    body->setSpacing(0);
    instruction_ = formstyle::makeLabel(tr("To get started complete the following items:"),
                                        formstyle::TextStyle::body, this);
    // Side margins of 56 pixels make the wrapped instruction text narrower than the task list
    // below it.
    instruction_->setContentsMargins(56, 0, 56, 0);
    instruction_->setWordWrap(true);
    instruction_->setAlignment(Qt::AlignHCenter);
    body->addWidget(instruction_);
    taskList_ = new OnboardingTaskList(appStateManager, this);
    body->addWidget(taskList_);
    auto* finish = new QVBoxLayout;
    finish->setSpacing(32);
    startButton_ = new QPushButton(tr("Start using Pinlet"), this);
    formstyle::makeLarge(startButton_);
    finish->addWidget(startButton_, 0, Qt::AlignHCenter);
    body->addLayout(finish);
    outer->addLayout(body);
    // The trailing stretch absorbs extra window height, keeping header and body at the top.
    outer->addStretch(1);

    // The guarded pointer lets a click do nothing once the manager is destroyed while this view
    // still exists.
    QPointer<AppStateManager> manager(appStateManager);
    connect(startButton_, &QPushButton::clicked, this, [manager] {
        if (manager)
            manager->markOnboardingAsCompleted();
    });
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    // The shortcut clicks the button rather than calling the manager itself, so both paths share
    // the one handler.
    connect(shortcut, &QShortcut::activated, startButton_, &QPushButton::click);
}

} // namespace pinlet

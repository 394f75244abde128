// Pinlet's windows as a desktop's colour scheme draws them. Each scheme runs in an application
// process of its own on an X server of the test's (Xvfb with openbox), with the scheme's file
// where a KDE desktop keeps it, so that Qt builds the palette exactly as it does there: a fresh
// start of the real application (its delegate, the rule-based parser reading SMS texts from a
// Messages database, the default settings) opens the panel and the settings window, grabs them,
// saves the screenshots of docs/ and reports the contrast of what was drawn. This process
// compares the reports.
#include "App/AppDelegate.h"
#include "App/PinletApp.h"
#include "ChatDatabaseFixture.h"
#include "Extraction/OTPParserFactory.h"
#include "Messages/MessageManager.h"
#include "Platform/LoginItemToggle.h"
#include "Platform/StatusItem.h"
#include "Platform/StatusPanel.h"
#include "PrivateSessionBus.h"
#include "Services/BrowserManager.h"
#include "TemporaryHome.h"
#include "TestNotificationServer.h"
#include "Views/Common/GroupedForm.h"
#include "Views/Common/GroupedFormSection.h"
#include "Views/Onboarding/BrowserExtensionOnboardingTask.h"
#include "Views/Onboarding/OnboardingItemLayout.h"
#include "Views/Onboarding/OnboardingTask.h"
#include "Views/Onboarding/OnboardingTaskList.h"
#include "Views/Panel/AppMenu.h"
#include "Views/Panel/CodesView.h"
#include "Views/Panel/MenuHeader.h"
#include "Views/Panel/MenuItemButtonStyle.h"
#include "Views/Panel/StatusView.h"
#include "Views/Settings/AboutSettingsView.h"
#include "Views/Settings/GeneralSettingsView.h"
#include "Views/Settings/LogEntryRow.h"
#include "Views/Settings/LogsView.h"
#include "Views/Settings/PermissionsView.h"
#include "Views/Settings/SettingsView.h"
#include "X11Desktop.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QProcess>
#include <QScreen>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <map>
#include <optional>

using namespace pinlet;

namespace {

// WCAG 2's relative luminance and contrast ratio.
double luminance(const QColor& color) {
    // Linearises one sRGB channel in 0..1; for 0.5 it gives ((0.5 + 0.055) / 1.055)^2.4, about
    // 0.214, so a mid grey has luminance 0.214.
    auto channel = [](double value) {
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    // The WCAG weights: green counts most, blue least.
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    // 0.05 is added to both sides so black keeps a finite ratio: black on white gives 1.05 / 0.05
    // = 21, mid grey on white 1.05 / 0.264, about 3.98. The order of a and b does not matter.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What a person with a colour picker reads off a grabbed area: the colour most of its pixels
// have is the background, and the pixel that stands out most from it is the ink, where a glyph
// covers a whole pixel.
struct Reading {
    // The most frequent colour of the area.
    QColor background;
    // The colour with the highest contrast to background; it equals the background when the area
    // holds a single colour.
    QColor ink;
    // 1 when the whole area is one colour, 0 only when the area lies entirely outside the image.
    double ratio = 0;
};

Reading read(const QImage& image, const QRect& area) {
    QHash<QRgb, int> counts;
    // Clipped to the image, so an area partly off the window reads only what was grabbed; an empty
    // intersection leaves counts empty, both colours invalid and ratio 0.
    const QRect inside = area & image.rect();
    // The alpha byte is forced to opaque, so pixels that differ only in alpha count as one colour.
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    Reading reading;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // Strictly greater, so among colours with equal counts the one met first in hash order
        // wins.
        if (it.value() > most) {
            most = it.value();
            reading.background = QColor::fromRgb(it.key());
        }
    }
    // The background itself is visited too and scores 1, so ink is set whenever the area holds any
    // pixel.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const QColor color = QColor::fromRgb(it.key());
        const double ratio = contrast(color, reading.background);
        if (ratio > reading.ratio) {
            reading.ratio = ratio;
            reading.ink = color;
        }
    }
    return reading;
}

// --- The application process: one colour scheme ----------------------------------------------

// The SMS a user would have received; the panel shows what the parser makes of them.
const QStringList receivedTexts = {
    QStringLiteral("Your GitHub authentication code is 492015."),
    QStringLiteral("G-730145 is your Google verification code."),
    QStringLiteral("Your Amazon OTP is 816204. Do not share it with anyone."),
};

// The first label under root with exactly this text that would show with root's window, or null;
// labels on hidden tabs or pages are passed over.
QLabel* labelWithText(QWidget* root, const QString& text) {
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (label->text() == text && label->isVisibleTo(root->window()))
            return label;
    }
    return nullptr;
}

// Writes the child's measurements as one compact JSON object per line on stdout, which runScheme
// parses back line by line.
class Report {
public:
    explicit Report(QString scheme) : scheme_(std::move(scheme)) {}

    // `kind`: "primary" or "secondary" text, or "control", the boundary of a control.
    void add(const QString& element, const QString& kind, const QImage& window, const QRect& area) {
        // The area is in the coordinates of window, the grab of the whole top-level.
        const Reading reading = read(window, area);
        QJsonObject line{
            {"scheme", scheme_},      {"element", element},        {"kind", kind},
            {"ratio", reading.ratio}, {"ink", reading.ink.name()}, {"background", reading.background.name()}};
        std::fputs(QJsonDocument(line).toJson(QJsonDocument::Compact).constData(), stdout);
        std::fputc('\n', stdout);
    }

    // Measures the widget's whole rectangle; a null widget is reported as missing instead.
    void add(const QString& element, const QString& kind, const QImage& window, QWidget* widget) {
        if (!widget) {
            missing(element);
            return;
        }
        // The widget's origin mapped into its top-level's coordinates, which are those of the
        // grabbed image.
        add(element, kind, window, QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size()));
    }

    // What the screenshots show: the codes and services of the panel, newest first, and the
    // General tab's switches.
    void shown(const QJsonArray& codes, const QJsonArray& services, const QJsonObject& toggles) {
        // The only line carrying "shown"; runScheme stores it apart from the measurements.
        const QJsonObject line{
            {"scheme", scheme_},
            {"shown", QJsonObject{{"codes", codes}, {"services", services}, {"toggles", toggles}}}};
        std::fputs(QJsonDocument(line).toJson(QJsonDocument::Compact).constData(), stdout);
        std::fputc('\n', stdout);
    }

    void missing(const QString& element) {
        // Carries no ratio; runScheme skips any line with missing set, so the scheme gets no
        // measure for that element.
        std::fprintf(stdout, "{\"scheme\":\"%s\",\"element\":\"%s\",\"missing\":true}\n", qPrintable(scheme_),
                     qPrintable(element));
    }

private:
    QString scheme_;
};

// Grabs the window and saves the picture under `name`: in test-output/docs for the pictures of
// docs/, in test-output for the others.
QImage grabbed(QWidget* window, const QString& name, bool forDocs = false) {
    // Lets pending layout and paint events run, so the grab shows the window as it now stands.
    QCoreApplication::processEvents();
    // Converted to one opaque 32-bit format, so pixel() gives plain RGB values whatever format the
    // grab had.
    const QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString folder = test::outputDirectory() + (forDocs ? QStringLiteral("/docs") : QString());
    QDir().mkpath(folder);
    image.save(folder + QLatin1Char('/') + name);
    return image;
}

QString suffixed(const QString& name, const QString& scheme) {
    return scheme == QLatin1String("light") ? name + QStringLiteral(".png")
                                            : name + QStringLiteral("-") + scheme + QStringLiteral(".png");
}

// The child process: fills the Messages database, launches the real application, opens the panel
// and each settings tab, grabs and measures them. Each failure has its own exit code (2 database,
// 3 codes, 4 panel, 5 settings window, 6 logs), which runScheme prints.
int drawAndMeasure(int argc, char* argv[]) {
    const QString scheme = qEnvironmentVariable("PINLET_APPEARANCE_SCHEME");
    Report report(scheme);

    // Under the temporary HOME that runScheme set, at the path the application reads.
    test::ChatDatabaseFixture database(QDir::homePath() + QStringLiteral("/Library/Messages/chat.db"));
    QList<test::ChatMessage> messages;
    // The texts are dated 300, 240 and 180 seconds ago, one minute apart in list order, so the
    // last text is the newest.
    const QDateTime first = QDateTime::currentDateTime().addSecs(-300);
    for (qsizetype index = 0; index < receivedTexts.size(); ++index) {
        test::ChatMessage message;
        message.text = receivedTexts[index];
        message.date = test::ChatDatabaseFixture::databaseTime(first.addSecs(60 * index));
        messages << message;
    }
    // addMessages answers one entry per written message; fewer entries mean a write failed.
    if (!database.isValid() || database.addMessages(messages).size() != messages.size()) {
        std::fprintf(stderr, "could not write the Messages database: %s\n",
                     qPrintable(database.errorString()));
        return 2;
    }

    PinletApp app(argc, argv);
    AppDelegate& delegate = app.appDelegate();
    // The bridge listens on any free port, so that a run never meets another on 9234.
    delegate.browserManager()->setPort(0);
    delegate.applicationDidFinishLaunching();
    // The monitor has picked up every text once the message manager holds as many messages as
    // there are texts; 30 seconds at most.
    if (!QTest::qWaitFor(
            [&] { return delegate.messageManager()->messages().size() == std::size_t(receivedTexts.size()); },
            30000)) {
        std::fprintf(stderr, "the monitor found %d codes\n",
                     int(delegate.messageManager()->messages().size()));
        return 3;
    }

    // The panel, opened under an icon at the top right of the screen.
    StatusItem* item = delegate.menuBarExtra();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // A 24 by 24 icon rectangle 40 pixels left of the available area's right edge, at its top.
    item->showPanel(QRect(screen.right() - 40, screen.top(), 24, 24));
    if (!QTest::qWaitForWindowExposed(item->panel(), 30000))
        return 4;
    auto* menu = qobject_cast<AppMenu*>(item->panel()->content());
    // Waits for the status line's transition to end, so the grab and the readings show its settled
    // state.
    if (!QTest::qWaitFor([menu] { return !menu->header()->statusView()->isInTransition(); }, 10000))
        return 4;
    const QImage panel = grabbed(item->panel(), suffixed(QStringLiteral("panel-codes"), scheme), true);
    // Null when the list is empty, which the two reports below turn into missing lines.
    MenuItemButtonStyle* newest = menu->codesView()->rows().value(0);
    QJsonArray codes;
    QJsonArray services;
    for (MenuItemButtonStyle* row : menu->codesView()->rows()) {
        // Rows are searched by the object names "code" and "service"; the arrays keep row order,
        // newest first.
        codes.append(row->findChild<QLabel*>(QStringLiteral("code"))->text());
        services.append(row->findChild<QLabel*>(QStringLiteral("service"))->text());
    }
    report.add("panel: product name", "primary", panel, menu->header()->productName());
    report.add("panel: status line", "secondary", panel, menu->header()->statusView());
    report.add("panel: heading", "secondary", panel, labelWithText(menu, QStringLiteral("Recent codes")));
    report.add("panel: code", "primary", panel,
               newest ? newest->findChild<QLabel*>(QStringLiteral("code")) : nullptr);
    report.add("panel: service name", "secondary", panel,
               newest ? newest->findChild<QLabel*>(QStringLiteral("service")) : nullptr);
    report.add("panel: settings row", "primary", panel, labelWithText(menu, QStringLiteral("Settings...")));
    // The hint is found by the native text of Ctrl+Comma, so it matches however the platform
    // spells the shortcut.
    report.add(
        "panel: shortcut hint", "secondary", panel,
        labelWithText(menu, QKeySequence(Qt::CTRL | Qt::Key_Comma).toString(QKeySequence::NativeText)));
    // Hidden before the settings window opens.
    item->hidePanel();

    // The settings window as "Settings..." opens it.
    app.showSettings();
    auto* settings = qobject_cast<SettingsView*>(app.settingsWindow());
    if (!settings || !QTest::qWaitForWindowExposed(settings, 30000))
        return 5;
    // Every tab goes to docs/ in the light scheme; the General tab in the dark one too.
    const bool light = scheme == QLatin1String("light");
    const QImage general = grabbed(settings, suffixed(QStringLiteral("settings-general"), scheme), true);
    GeneralSettingsView* generalView = settings->generalView();
    QJsonObject toggles;
    // The toggle texts become the keys that screenshotsShowAFreshStart matches against the
    // expected fresh-start states.
    for (QCheckBox* toggle :
         {generalView->launchOnLoginToggle()->checkBox(), generalView->usePinletAIForParsingToggle(),
          generalView->showNotificationsToggle(), generalView->enableBrowserIntegrationToggle()})
        toggles.insert(toggle->text(), toggle->isChecked());
    report.shown(codes, services, toggles);
    report.add("general: section header", "primary", general, generalView->form()->section(0)->headerLabel());
    // The AI toggle is expected unchecked on a fresh start, so its box is the unchecked one
    // measured.
    QCheckBox* unchecked = generalView->usePinletAIForParsingToggle();
    // initFrom gives the style the checkbox's rectangle and state; the sub-element rectangles come
    // back in checkbox coordinates and are moved by origin into the settings window's.
    QStyleOptionButton option;
    option.initFrom(unchecked);
    const QPoint origin = unchecked->mapTo(settings, QPoint(0, 0));
    const QRect text = unchecked->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, unchecked);
    report.add("general: toggle label", "primary", general, text.translated(origin));
    // The box and a ring of what surrounds it.
    const QRect box = unchecked->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, unchecked);
    // Grown by 3 pixels on every side, so the surroundings are read along with the box's border.
    report.add("general: unchecked box", "control", general, box.adjusted(-3, -3, 3, 3).translated(origin));

    settings->setSelectedTab(SettingsTab::permissions);
    // The remaining tabs go to docs/ only in the light scheme, through light.
    const QImage permissions =
        grabbed(settings, suffixed(QStringLiteral("settings-permissions"), scheme), light);
    OnboardingTask* step = settings->permissionsView()->taskList()->browserExtensionTask();
    report.add("permissions: step title", "primary", permissions, step->itemLayout()->titleLabel());
    report.add("permissions: step description", "secondary", permissions,
               step->itemLayout()->descriptionLabel());

    settings->setSelectedTab(SettingsTab::status);
    const QImage status = grabbed(settings, suffixed(QStringLiteral("settings-status"), scheme), light);
    report.add("status: row title", "primary", status,
               labelWithText(settings, QStringLiteral("Disk Access")));
    report.add("status: row text", "secondary", status,
               labelWithText(settings, QStringLiteral("Disk access is working")));

    settings->setSelectedTab(SettingsTab::logs);
    LogsView* logs = settings->logsView();
    // The list is read only after loading has ended; 30 seconds at most.
    if (!QTest::qWaitFor([logs] { return !logs->isLoading(); }, 30000))
        return 6;
    const QImage logsImage = grabbed(settings, suffixed(QStringLiteral("settings-logs"), scheme), light);
    QListView* list = logs->listView();
    // The first log entry; with no entries both of its readings go out as missing.
    const QModelIndex entry = list->model()->index(0, 0);
    if (entry.isValid()) {
        auto* row = qobject_cast<LogEntryRow*>(list->itemDelegate());
        // The delegate's geometry splits the row's visual rectangle into time and message areas in
        // viewport coordinates; the viewport's offset in the settings window moves them onto the
        // grab.
        const auto parts = row->geometry(list->visualRect(entry), entry.data().toString(), list->font());
        const QPoint viewport = list->viewport()->mapTo(settings, QPoint(0, 0));
        report.add("logs: time", "secondary", logsImage, parts.time.translated(viewport));
        report.add("logs: message", "primary", logsImage, parts.message.translated(viewport));
    } else {
        report.missing("logs: time");
        report.missing("logs: message");
    }

    settings->setSelectedTab(SettingsTab::about);
    const QImage about = grabbed(settings, suffixed(QStringLiteral("settings-about"), scheme), light);
    report.add("about: label", "primary", about, labelWithText(settings, QStringLiteral("Version")));
    // Found by the text the About view gives for the version.
    report.add("about: version", "secondary", about,
               labelWithText(settings, settings->aboutView()->versionText()));
    settings->close();
    return 0;
}

// --- The test: both schemes, compared ---------------------------------------------------------

struct Measure {
    // "primary", "secondary" or "control", as the child reported it.
    QString kind;
    double ratio = 0;
    // Colour names as QColor::name writes them, so equal strings mean equal colours.
    QString ink;
    QString background;
};

using Reports = std::map<QString, std::map<QString, Measure>>; // scheme -> element -> measure

// Set by main only when both the X server and its window manager started; otherwise null, and
// desktopError says why.
test::X11Desktop* desktop = nullptr;
QString desktopError;

// Light comes first: runScheme runs the schemes in this order, and the data functions take each
// element's kind from the light run.
const QStringList schemes = {QStringLiteral("light"), QStringLiteral("dark")};

// Names of the kdeglobals files in the test data folder color-schemes.
QString schemeFile(const QString& scheme) {
    return scheme == QLatin1String("light") ? QStringLiteral("BreezeLight.kdeglobals")
                                            : QStringLiteral("BreezeDark.kdeglobals");
}

} // namespace

// The parent side: initTestCase runs the child once per scheme and collects its lines, and every
// test slot afterwards only reads reports_ and shown_.
class AppearanceTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void screenshotsShowAFreshStart();
    void everyElementWasDrawn_data();
    void everyElementWasDrawn();
    void primaryTextReachesFourAndAHalfToOne_data();
    void primaryTextReachesFourAndAHalfToOne();
    void dimmedTextIsAsLegibleInTheDarkAsInTheLight_data();
    void dimmedTextIsAsLegibleInTheDarkAsInTheLight();
    void uncheckedBoxesStandOutFromTheirBackground_data();
    void uncheckedBoxesStandOutFromTheirBackground();

private:
    bool runScheme(const QString& scheme);
    void addRows(const QString& kind);

    // Started once and used by both child runs.
    test::TestNotificationServer notifications_;
    // Keyed by scheme, then by element.
    Reports reports_;
    std::map<QString, QJsonObject> shown_;
    // Element names in the order they were first reported; the data functions build their rows
    // from it.
    QStringList elements_;
};

// Copies the scheme's file into a fresh home as kdeglobals, runs this executable there as the
// child and collects its lines into reports_, shown_ and elements_; false when setup or the child
// fails. The temporary home is removed on return, after the child has ended.
bool AppearanceTest::runScheme(const QString& scheme) {
    // A fresh account: its own home and config folder, with the desktop's colour scheme in it.
    QTemporaryDir home;
    const QString config = home.path() + QStringLiteral("/.config");
    // QFINDTESTDATA answers empty when the file is not found, which fails the run.
    const QString source = QFINDTESTDATA(QStringLiteral("color-schemes/") + schemeFile(scheme));
    if (source.isEmpty() || !QDir().mkpath(config) ||
        !QFile::copy(source, config + QStringLiteral("/kdeglobals")))
        return false;

    // Starts from this process's environment, so the child meets the same session bus and with it
    // the notification server.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PINLET_APPEARANCE_SCHEME"), scheme);
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    environment.insert(QStringLiteral("DISPLAY"), desktop->display());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // What a Plasma session sets, and what makes Qt read the colour scheme from kdeglobals.
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
    environment.insert(QStringLiteral("KDE_SESSION_VERSION"), QStringLiteral("5"));
    // Removed so that no platform theme or style chosen outside the test decides the palette.
    environment.remove(QStringLiteral("QT_QPA_PLATFORMTHEME"));
    environment.remove(QStringLiteral("QT_STYLE_OVERRIDE"));
    // The child saves its screenshots into this process's output directory.
    environment.insert(QStringLiteral("PINLET_TEST_OUTPUT_DIR"), test::outputDirectory());

    QProcess application;
    application.setProcessEnvironment(environment);
    // The child's stderr goes straight to the test log; stdout is kept for the report lines.
    application.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // This same executable with no arguments; PINLET_APPEARANCE_SCHEME makes its main run
    // drawAndMeasure.
    application.start(QCoreApplication::applicationFilePath(), {});
    // Four minutes for the whole run; a crash, a timeout or any non-zero exit code fails the
    // scheme.
    if (!application.waitForFinished(240000) || application.exitStatus() != QProcess::NormalExit ||
        application.exitCode() != 0) {
        qWarning("the %s run ended with %d", qPrintable(scheme), application.exitCode());
        return false;
    }
    const QList<QByteArray> lines = application.readAllStandardOutput().split('\n');
    for (const QByteArray& line : lines) {
        // A line that is not a JSON object, such as the empty one after the last newline, parses
        // to an empty object and is skipped below.
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.contains(QStringLiteral("shown"))) {
            shown_[scheme] = object.value(QStringLiteral("shown")).toObject();
            continue;
        }
        if (object.isEmpty() || object.value(QStringLiteral("missing")).toBool())
            continue;
        const QString element = object.value(QStringLiteral("element")).toString();
        // A later line for the same element replaces the earlier one.
        reports_[scheme][element] = Measure{object.value(QStringLiteral("kind")).toString(),
                                            object.value(QStringLiteral("ratio")).toDouble(),
                                            object.value(QStringLiteral("ink")).toString(),
                                            object.value(QStringLiteral("background")).toString()};
        if (!elements_.contains(element))
            elements_ << element;
        // One log line per reading: scheme, element, kind, ratio to two decimals, then the ink and
        // background colour names.
        qInfo("%-6s %-32s %-9s %5.2f:1  ink %s on %s", qPrintable(scheme), qPrintable(element),
              qPrintable(object.value(QStringLiteral("kind")).toString()),
              object.value(QStringLiteral("ratio")).toDouble(),
              qPrintable(object.value(QStringLiteral("ink")).toString()),
              qPrintable(object.value(QStringLiteral("background")).toString()));
    }
    return true;
}

// Without the X display every test is skipped. A failed scheme ends initTestCase at once, and Qt
// Test then runs none of the other slots.
void AppearanceTest::initTestCase() {
    if (!desktop)
        QSKIP(qPrintable("The windows are drawn on an X display of the test's own: " + desktopError));
    QVERIFY2(notifications_.start(), qPrintable(notifications_.lastError()));
    for (const QString& scheme : schemes)
        QVERIFY2(runScheme(scheme), qPrintable(scheme));
}

// The expected values are worked out here from the same texts the child wrote, not taken from the
// child's output.
void AppearanceTest::screenshotsShowAFreshStart() {
    // The codes the parser finds in the texts, newest first, as the panel lists them.
    const auto parser = OTPParserFactory::createParser(false);
    QJsonArray codes;
    QJsonArray services;
    // Walked backwards because the last text is the newest and the panel lists newest first.
    for (auto text = receivedTexts.crbegin(); text != receivedTexts.crend(); ++text) {
        // The parser the factory makes for false, matching the AI toggle expected off below.
        const auto otp = parser->parseMessage(text->toStdString());
        QVERIFY(otp);
        codes.append(QString::fromStdString(otp->code));
        // A text without a service is expected as "unknown".
        services.append(otp->service ? QString::fromStdString(*otp->service) : QStringLiteral("unknown"));
    }
    // The switches as a fresh start leaves them: the launch registers the login item.
    const QJsonObject toggles{{"Launch on login", true},
                              {"Use Pinlet AI for smart code detection", false},
                              {"Show notifications on new message", true},
                              {"Enable browser extension communication", true}};
    // Both schemes must show the same content; a scheme that sent no shown line compares as empty
    // and fails.
    for (const QString& scheme : schemes) {
        const QJsonObject shown = shown_[scheme];
        QCOMPARE(shown.value(QStringLiteral("codes")).toArray(), codes);
        QCOMPARE(shown.value(QStringLiteral("services")).toArray(), services);
        QCOMPARE(shown.value(QStringLiteral("toggles")).toObject(), toggles);
    }
}

void AppearanceTest::everyElementWasDrawn_data() {
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("element");
    // One row per scheme and element, named for example "dark, panel: code".
    for (const QString& scheme : schemes)
        for (const QString& element : elements_)
            QTest::newRow(qPrintable(scheme + ", " + element)) << scheme << element;
}

void AppearanceTest::everyElementWasDrawn() {
    QFETCH(QString, scheme);
    QFETCH(QString, element);
    const auto& report = reports_[scheme];
    // count is 0 when the element was reported missing or never measured in this scheme.
    QVERIFY2(report.count(element), "not found in the window");
    // Something that is not the background was drawn there.
    QVERIFY(report.at(element).ratio > 1.0);
}

// Rows for every element the light run reported with this kind; the dark run's kinds are not
// consulted.
void AppearanceTest::addRows(const QString& kind) {
    QTest::addColumn<QString>("element");
    for (const QString& element : elements_) {
        const auto& light = reports_[QStringLiteral("light")];
        if (light.count(element) && light.at(element).kind == kind)
            QTest::newRow(qPrintable(element)) << element;
    }
}

void AppearanceTest::primaryTextReachesFourAndAHalfToOne_data() {
    addRows(QStringLiteral("primary"));
}

void AppearanceTest::primaryTextReachesFourAndAHalfToOne() {
    QFETCH(QString, element);
    for (const QString& scheme : schemes) {
        // operator[] yields a default Measure with ratio 0 when a scheme lacks the element, so the
        // check fails for that scheme.
        const Measure& measure = reports_[scheme][element];
        QVERIFY2(measure.ratio >= 4.5, qPrintable(QStringLiteral("%1: %2:1 (%3 on %4)")
                                                      .arg(scheme)
                                                      .arg(measure.ratio, 0, 'f', 2)
                                                      .arg(measure.ink, measure.background)));
    }
}

void AppearanceTest::dimmedTextIsAsLegibleInTheDarkAsInTheLight_data() {
    addRows(QStringLiteral("secondary"));
}

void AppearanceTest::dimmedTextIsAsLegibleInTheDarkAsInTheLight() {
    QFETCH(QString, element);
    const Measure& light = reports_[QStringLiteral("light")][element];
    const Measure& dark = reports_[QStringLiteral("dark")][element];
    // The dark ratio must be at least the light one.
    QVERIFY2(dark.ratio >= light.ratio,
             qPrintable(QStringLiteral("dark %1:1 (%2 on %3), light %4:1 (%5 on %6)")
                            .arg(dark.ratio, 0, 'f', 2)
                            .arg(dark.ink, dark.background)
                            .arg(light.ratio, 0, 'f', 2)
                            .arg(light.ink, light.background)));
    // Dimmed, not faded away: still a readable hint in both.
    QVERIFY2(light.ratio >= 2.5, qPrintable(QString::number(light.ratio)));
    // And dimmed indeed: below the primary text on the same background.
    for (const QString& scheme : schemes) {
        // For example, with a primary label at 15:1 on the same background colour, the dimmed text
        // must stay under 13.5:1; backgrounds compare by colour name.
        const Measure& dimmed = reports_[scheme][element];
        for (const auto& [other, measure] : reports_[scheme]) {
            if (measure.kind == QLatin1String("primary") && measure.background == dimmed.background)
                QVERIFY2(dimmed.ratio < 0.9 * measure.ratio,
                         qPrintable(QStringLiteral("%1: %2:1 against %3:1 for %4")
                                        .arg(scheme)
                                        .arg(dimmed.ratio, 0, 'f', 2)
                                        .arg(measure.ratio, 0, 'f', 2)
                                        .arg(other)));
        }
    }
}

void AppearanceTest::uncheckedBoxesStandOutFromTheirBackground_data() {
    addRows(QStringLiteral("control"));
}

void AppearanceTest::uncheckedBoxesStandOutFromTheirBackground() {
    QFETCH(QString, element);
    // WCAG's 3:1 for the boundary of a control.
    for (const QString& scheme : schemes) {
        const Measure& measure = reports_[scheme][element];
        QVERIFY2(measure.ratio >= 3.0, qPrintable(QStringLiteral("%1: %2:1 (%3 on %4)")
                                                      .arg(scheme)
                                                      .arg(measure.ratio, 0, 'f', 2)
                                                      .arg(measure.ink, measure.background)));
    }
}

int main(int argc, char* argv[]) {
    // The child branch comes first, so the child starts neither a bus nor an X server of its own.
    if (qEnvironmentVariableIsSet("PINLET_APPEARANCE_SCHEME"))
        return drawAndMeasure(argc, argv);

    // The bus carries the notification service, so that both runs start with every permission
    // and show their codes; the X server is shared by the two runs, one after the other.
    test::PrivateSessionBus bus;
    // Exits with 1 when the private bus cannot be started.
    if (!bus.startOrReport())
        return 1;
    test::X11Desktop x11;
    // The window manager is started only after the X server; either failure leaves desktop null,
    // and initTestCase then skips.
    if (x11.start(&desktopError) && x11.startWindowManager(&desktopError))
        desktop = &x11;
    QApplication app(argc, argv);
    AppearanceTest test;
    // Lets QFINDTESTDATA look for test data relative to this source file.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_appearance.moc"

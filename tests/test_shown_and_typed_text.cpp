// Text from users and files as it is shown and typed: names with direction
// controls are shown isolated, never reversed, by the same rule in the records
// browser as in the assistant's chat; a paste longer than a box takes is cut
// to what it takes and the biller is told.
#include "assistant/agent_text.h"
#include "platform/settings.h"
#include "store/database.h"
#include "ui_logic/claim_editor.h"
#include "util/display_text.h"
#include "widgets/field_editors.h"
#include "widgets/database_view.h"
#include "test_support.h"

#include <QClipboard>
#include <QLineEdit>
#include <QMainWindow>
#include <QStatusBar>
#include <QtTest>

class TestShownAndTypedText : public QObject {
    Q_OBJECT
private slots:
    void isolated_for_display_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("shown");
        const QString fsi = QString(QChar(0x2068)), pdi = QString(QChar(0x2069));
        QTest::newRow("plain name unchanged") << "Doe, Jane" << "Doe, Jane";
        QTest::newRow("right-to-left override dropped") << QString("Doe") + QChar(0x202E) + "exe.live" << "Doeexe.live";
        QTest::newRow("isolates inside dropped") << QString(QChar(0x2067)) + "Doe" + QChar(0x2069) << "Doe";
        QTest::newRow("line break to blank") << "Doe\nJane" << "Doe Jane";
        QTest::newRow("Hebrew name isolated") << QString::fromUtf8("כהן, דנה") << fsi + QString::fromUtf8("כהן, דנה") + pdi;
        QTest::newRow("override around Arabic") << QString(QChar(0x202D)) + QString::fromUtf8("سامي") << fsi + QString::fromUtf8("سامي") + pdi;
    }
    void isolated_for_display() {
        QFETCH(QString, value);
        QFETCH(QString, shown);
        QCOMPARE(::isolated_for_display(value), shown);
        QCOMPARE(agent_text::shown(value), shown);  // the chat's rule is the same one
    }

    void browser_shows_a_disguised_name_as_the_chat_does() {
        test_support::IsolatedHome home;
        QTemporaryDir data, settings_dir;
        Database db(data.path());
        Settings settings(settings_dir.path());
        const QString disguised = QString("Smith") + QChar(0x202E) + "nhoJ ,";
        Json patient(JsonObject{{"name", disguised}, {"pdfPath", "CMS1500_form.pdf"}, {"fields", Json(JsonArray())}});
        QVERIFY(db.add_template(patient));
        DatabaseView view(db, settings);
        view.refresh();
        QCOMPARE(view.patient_widgets().size(), 1);
        auto* row = qobject_cast<PatientHeaderRow*>(view.patient_widgets().first());
        QVERIFY(row);
        QCOMPARE(row->display_name, agent_text::shown(disguised));
        QVERIFY(!row->display_name.contains(QChar(0x202E)));
        view._toggle_template(patient["id"].to_string());
        QVERIFY(view.open_section());
        QCOMPARE(view.open_section()->name_label->text(), agent_text::shown(disguised));
    }

    void box_capacity_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("capacity");
        QTest::newRow("narrow box still takes any real value") << 22.0 << 64;
        QTest::newRow("box 2, 199 pt: four times its 27 printed characters") << 199.0 << 108;
        QTest::newRow("box 19, 350 pt") << 350.0 << 192;
    }
    void box_capacity() {
        QFETCH(double, width);
        QFETCH(int, capacity);
        QCOMPARE(::box_capacity(width), capacity);
        QCOMPARE(fit_to_box(QString(200, 'x'), capacity).dropped, 200 - capacity);
        QCOMPARE(fit_to_box("short", capacity).dropped, 0);
        // A character outside the basic plane is never cut in half.
        QString emoji = QString(capacity - 1, 'a') + QString::fromUtf8("\U0001F600");
        QCOMPARE(fit_to_box(emoji, capacity).text, QString(capacity - 1, 'a'));
    }

    // A form box made by the field factory: a huge paste is cut to what the box
    // takes and the biller is told; a stored value put in by the program is not cut.
    void a_paste_longer_than_the_box_is_cut_and_told() {
        QMainWindow window;
        auto* host = new QWidget(&window);
        window.setCentralWidget(host);
        FieldWidgetLayout layout;
        layout.id = "page1_0_2_patient_s_name_last_first_middle_initial";
        layout.scene_rect = QRectF(0, 0, 199 * SCENE_UNITS_PER_POINT, 14 * SCENE_UNITS_PER_POINT);
        FieldEditor* editor = make_field_editor(layout, QString(300, 'S'), host, {});
        auto* edit = qobject_cast<QLineEdit*>(editor->widget());
        QVERIFY(edit);
        QCOMPARE(edit->text().size(), 300);  // stored values stay whole
        window.show();
        edit->clear();
        QApplication::clipboard()->setText(QString(1000000, 'p'));
        edit->setFocus();
        edit->paste();
        QCOMPARE(edit->text().size(), ::box_capacity(199));
        QCOMPARE(editor->value(), QString(::box_capacity(199), 'p'));
        QString told;
        QObject::connect(window.statusBar(), &QStatusBar::messageChanged, [&](const QString& m) { if (!m.isEmpty()) told = m; });
        QTRY_VERIFY(!told.isEmpty());
        QCOMPARE(told, QString("This box takes 108 characters: the rest of what was typed or pasted was left out."));
    }
};

QTEST_MAIN(TestShownAndTypedText)
#include "test_shown_and_typed_text.moc"

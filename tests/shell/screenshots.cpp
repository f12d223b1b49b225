// vantora-screenshots OUTDIR [WIDTH [HEIGHT]]: starts the main window in a fresh working directory,
// walks to the main pages and writes one PNG of the window for each.
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPixmap>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstdlib>

#include "archive/Datenmodul.h"
#include "diagrams/FLCK_Grafik.h"
#include "settings/lab_settings.h"
#include "shell/CSFMain.h"
#include "shell/pages/library_pages.h"
#include "shell/pages/report_menu.h"
#include "shell/pages/settings_dialog.h"
#include "shell/pages/start_page.h"
#include "shell/pages/teaching_pages_tab.h"
#include "shell/pages/work_area.h"

using vantora::IgnoreError;
using vantora::shell::TCSFMainForm;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: vantora-screenshots OUTDIR\n");
    return 1;
  }
  const QString out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
  QDir().mkpath(out);
  QTemporaryDir work;
  QDir::setCurrent(work.path());
  // The laboratory's settings of these pictures only.
  const std::string settings = (work.path() + "/lab.toml").toStdString();
  ::setenv("VANTORA_SETTINGS", settings.c_str(), 1);

  vantora::Tdm dm;
  IgnoreError(dm.DataModuleCreate(), "a fresh archive in a fresh folder; the pictures show it");
  const vantora::TFLCKForm flck;
  TCSFMainForm form(dm, flck);
  const int width = argc > 2 ? std::atoi(argv[2]) : 488;
  const int height = argc > 3 ? std::atoi(argv[3]) : 950;  // 700: a laptop screen 768 high
  form.resize(width, height);
  form.show();
  form.StartTimer().stop();

  int shot = 0;
  auto snap = [&](const char* name) {
    QTest::qWait(60);
    const QString file = QString("%1/%2-%3.png").arg(out).arg(++shot, 2, 10, QChar('0')).arg(name);
    form.grab().save(file);
    std::printf("%s\n", qPrintable(file));
  };

  snap("start-picture");
  for (int i = 0; i < 6; ++i) form.StartTimerTimer();
  snap("start-menu");

  // All four work pages visible.
  IgnoreError(form.workflow().Show_Example(5, 1), "a failure shows in the pictures");
  form.ApplyView(form.workflow().view());
  form.work_area()->tabs()->setCurrentIndex(0);
  snap("csf-data-example");
  form.work_area()->tabs()->setCurrentIndex(1);
  snap("ig-diagram");
  form.work_area()->tabs()->setCurrentIndex(2);
  snap("flck-diagram");
  form.work_area()->tabs()->setCurrentIndex(3);
  snap("antibody-index");

  form.CornerDiagnosticClick();
  snap("own-entry");
  form.CornerButton1Click();
  snap("tutorial");
  form.CornerButton10Click();
  snap("disease-list");
  for (const vantora::TeachingPage* page :
       {&vantora::kDiseasePages[9], &vantora::kDiseasePages[6], &vantora::kDiseasePages[15]}) {
    form.DiseaseButtonClick(*page);
    snap((std::string(page->page) + "-picture").c_str());
    form.teaching_pages()->pages()->Find(*page).tabs->setCurrentIndex(0);
    snap((std::string(page->page) + "-text").c_str());
  }
  // A second visit opens on the picture again, with nothing of the text left on it.
  form.DiseaseButtonClick(vantora::kDiseasePages[15]);
  snap("PagePsychiatric-picture-again");
  form.CornerButton12Click();
  snap("introduction-picture");
  form.CornerButton14Click();
  snap("basic-data");
  form.ExampleButtonClick(vantora::kExampleButtons[1]);
  snap("example-barrier");
  form.work_area()->tabs()->setCurrentIndex(0);
  snap("example-barrier-data");  // QAlb 14.6 above the limit 8.0: red
  form.work_area()->tabs()->setCurrentIndex(4);
  snap("example-barrier-comments");
  form.HelpButtonClick();
  snap("help");
  form.CornerArchiveClick();
  form.work_area()->tabs()->setCurrentIndex(0);
  snap("archive");

  // Another workstation changes the archived case while this one edits it: the store is
  // refused with who and when, and the entries stay.
  form.CornerDiagnosticClick();
  IgnoreError(dm.TblItem().SetField("NAME", std::string("Case A")), "shown in the pictures");
  form.ArchiveBtnClick();
  form.CornerArchiveClick();
  {
    vantora::Tdm other;
    IgnoreError(other.DataModuleCreate(), "the same file");
    IgnoreError(other.TblItem().SetFiltered(false), "all records");
    IgnoreError(other.TblItem().Locate(form.workflow().LastArchived()), "the case just archived");
    IgnoreError(other.TblItem().Edit(), "shown in the pictures");
    IgnoreError(other.TblItem().SetField("ALB_C", 310.0), "shown in the pictures");
    IgnoreError(other.TblItem().Post(), "shown in the pictures");
  }
  IgnoreError(dm.TblItem().Edit(), "shown in the pictures");
  IgnoreError(dm.TblItem().SetField("ALB_C", 295.0), "shown in the pictures");
  form.CornerDiagnosticClick();  // leaving the view stores the edit
  QTest::qWait(60);
  if (auto* box = form.findChild<QMessageBox*>("StoreRefused")) {
    const QString file = QString("%1/%2-store-refused.png").arg(out).arg(++shot, 2, 10, QChar('0'));
    box->grab().save(file);
    std::printf("%s\n", qPrintable(file));
    box->close();
  }

  // The laboratory chooses the 2016 albumin rule: the settings dialog, a case stored under it,
  // and the same case once the laboratory has gone back to the program's rule.
  vantora::LabSettings lab2016 = vantora::DefaultLabSettings();
  lab2016.rules = vantora::ParseRuleSetText("albumin=2016").value();
  {
    vantora::LabSettings shown = lab2016;
    shown.name = "Neurochemistry Laboratory";
    shown.method_notes = {{"albumin", "Nephelometry, BN ProSpec"},
                          {"ocb", "Isoelectric focusing with IgG immunoblot"}};
    vantora::shell::SettingsDialog dialog(shown, &form);
    dialog.show();
    auto* tabs = dialog.findChild<QTabWidget*>("SettingsTabs");
    for (int i = 0; tabs && i < tabs->count(); ++i) {
      tabs->setCurrentIndex(i);
      QTest::qWait(60);
      const QString file =
          QString("%1/%2-settings-%3.png").arg(out).arg(++shot, 2, 10, QChar('0')).arg(i + 1);
      dialog.grab().save(file);
      std::printf("%s\n", qPrintable(file));
    }
  }
  auto* menu = form.findChild<vantora::shell::ReportMenu*>();
  IgnoreError(vantora::WriteLabSettings(settings, lab2016), "shown in the pictures");
  emit menu->labSettingsSaved();
  dm.TblItem().Cancel();  // the refused edit above
  form.CornerDiagnosticClick();
  IgnoreError(dm.TblItem().SetField("NAME", std::string("Case 2016")), "shown in the pictures");
  IgnoreError(dm.TblItem().SetField("AGE", std::int32_t{60}), "shown in the pictures");
  IgnoreError(dm.TblItem().SetField("ALB_C", 348.0), "shown in the pictures");
  IgnoreError(dm.TblItem().SetField("ALB_S", 40.0), "shown in the pictures");
  IgnoreError(dm.TblItem().SetField("ALB_Q", 8.7), "shown in the pictures");
  form.work_area()->tabs()->setCurrentIndex(0);
  snap("own-entry-rule-2016");  // QAlb 8.7 within 10.4: black
  form.ArchiveBtnClick();
  IgnoreError(vantora::WriteLabSettings(settings, vantora::DefaultLabSettings()),
              "shown in the pictures");
  emit menu->labSettingsSaved();
  form.CornerArchiveClick();
  IgnoreError(form.workflow().NavigatorClick(vantora::NavButton::kLast), "shown in the pictures");
  form.work_area()->tabs()->setCurrentIndex(0);
  snap("archived-under-other-rules");
  form.work_area()->tabs()->setCurrentIndex(1);
  snap("archived-under-other-rules-ig");

  // The case released, then amended: the page says where its report stands.
  form.ValidateClick();
  form.ReleaseClick();
  form.work_area()->tabs()->setCurrentIndex(0);
  snap("released");
  form.Amend("albumin re-measured");
  snap("amendment-waiting");
  IgnoreError(dm.DataModuleDestroy(), "the pictures are written already");
  return 0;
}

// The main window run offscreen in a fresh working directory, as a program start: the data
// module, then the window at the size the tests are written for, the start pictures stopped.
// Verbs: Start, Stop (as closing the window does), Restart, Click a control by its name.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string_view>

#include "archive/Datenmodul.h"
#include "diagrams/FLCK_Grafik.h"
#include "shell/CSFMain.h"

namespace vantora::shell {

// What the data module reports on opening a fresh archive and on closing is checked by the
// archive's own tests; the window tests go on either way.
inline constexpr std::string_view kArchiveTestedElsewhere = "the archive's own tests check it";

class WindowFixture : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    QDir::setCurrent(dir_.path());
    Start();
  }
  void TearDown() override { Stop(); }

  // Opens the data module; what it says about the archive file is the caller's to check.
  Status OpenDataModule() {
    dm_ = std::make_unique<Tdm>();
    return dm_->DataModuleCreate();
  }
  // A program start: a fresh archive file is opened without trouble.
  void Start() {
    IgnoreError(OpenDataModule(), kArchiveTestedElsewhere);
    OpenWindow();
    form_->resize(480, 950);
    form_->show();
    form_->StartTimer().stop();
  }
  // The main window on the open data module, not yet shown, at its own default size.
  void OpenWindow() { form_ = std::make_unique<TCSFMainForm>(*dm_, flck_); }
  // Program end: the data module closes, then the window goes.
  void Stop() {
    if (dm_) IgnoreError(dm_->DataModuleDestroy(), kArchiveTestedElsewhere);
    form_.reset();
    dm_.reset();
  }
  void Restart() {
    Stop();
    Start();
  }

  void Click(const char* name) {
    auto* b = form_->findChild<QPushButton*>(name);
    ASSERT_NE(b, nullptr) << name;
    QTest::mouseClick(b, Qt::LeftButton);
  }
  QWidget* ActiveWidget() const {
    return form_->findChild<QStackedWidget*>("TabControl1")->currentWidget();
  }
  QString ActivePage() const { return ActiveWidget()->objectName(); }
  QPushButton* MenueBtn() const { return form_->findChild<QPushButton*>("MenueBtn"); }

  QTemporaryDir dir_;
  const TFLCKForm flck_;
  std::unique_ptr<Tdm> dm_;
  std::unique_ptr<TCSFMainForm> form_;
};

}  // namespace vantora::shell

// A diagram page of the work area ("Ig(X) Quoringram", "FLCK-Quoringram"): its title, one line in
// small type naming the case drawn, and the diagram view, which takes the rest of the page. The
// page only lays out; the main window draws into the view and names the case.
#pragma once

#include <QString>
#include <QWidget>

#include "core/record.h"

class QLabel;

namespace vantora::shell {

class DiagramView;

// The line naming a case: case number (or "not archived"), name and age, as far as the record
// has them, e.g. "Case no. 101 · Jane Doe · 45 years".
QString CaseLine(const Record& r);

class DiagramPage : public QWidget {
  Q_OBJECT
 public:
  // `view` becomes a child of the page.
  DiagramPage(const QString& name, const QString& title, DiagramView* view,
              QWidget* parent = nullptr);

  // Names the case the diagram shows.
  void ShowCase(const Record& r);

  QLabel* title() const { return title_; }
  QLabel* case_line() const { return case_line_; }
  DiagramView* view() const { return view_; }

 private:
  QLabel* title_;
  QLabel* case_line_;
  DiagramView* view_;
};

}  // namespace vantora::shell

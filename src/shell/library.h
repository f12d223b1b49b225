// The teaching library's documents as resources, and Load_Literatur, which puts a named document
// into a read-only viewer once per viewer. What the library holds is the catalogue
// (archive/catalogue.h).
#pragma once

#include <QString>

class QTextBrowser;

namespace vantora::shell {

// Resource path of a document: names are stored in upper case, so any case finds them.
QString DocumentPath(const QString& name);
bool DocumentExists(const QString& name);

// Loads the document into the viewer unless the viewer already holds one; afterwards the viewer
// is read-only with selection off. A missing document is said in plain words in the viewer.
void Load_Literatur(QTextBrowser* RE, const QString& Resurcename);
// How many times a document was read into this viewer (at most once, by the rule above).
int DocumentReads(const QTextBrowser* RE);

}  // namespace vantora::shell

// The pages of the teaching library: the tutorial menu, "BASIC Data Interpretations", the disease
// list, the disease pages with their text and picture tabs, and the viewers they and the
// reference, help and commentary pages use. They only lay out; the main window wires them.
#pragma once

#include "shell/pages/basic_data_page.h"
#include "shell/pages/click_label.h"
#include "shell/pages/disease_list_page.h"
#include "shell/pages/library_viewer.h"
#include "shell/pages/quoringram_pages.h"
#include "shell/pages/tutorial_page.h"

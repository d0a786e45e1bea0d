// Until the in-place refresh is built, every showing in full-screen mode is
// a whole drawing.
#include "editor/form.h"

#include "editor/screens.h"

namespace {
void draw_whole(EditorState& ed) {
  if (ed.main_file_mode) {
    ed.expanded ? draw_main_expanded(ed) : draw_main_brief(ed);
  } else {
    ed.expanded ? draw_old_expanded(ed) : draw_old_brief(ed);
  }
}
}  // namespace

void refresh_form_expanded(EditorState& ed) { draw_whole(ed); }
void refresh_form_brief(EditorState& ed) { draw_whole(ed); }

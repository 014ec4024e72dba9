#pragma once

#include <QString>

// The captions of the merge-tag menu. An item's caption is its field's
// merge tag (Merge_Tag); a menu would take a single '&' for a shortcut
// mark, so the menu text doubles it and the tag is read back without.
namespace TagCaption {

// The menu text that shows `tag` as it stands.
QString MenuText(const QString &tag);

// The tag an item inserts, from its menu text: "&&" stands for '&'. A
// single '&' (a text set without doubling) stays as it is.
QString TagOf(const QString &menuText);

} // namespace TagCaption

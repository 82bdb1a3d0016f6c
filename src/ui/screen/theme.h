#pragma once
// The toolkit's dark style with the launcher's colours, for what the toolkit draws on
// its own (above all the selection inside the text fields).

namespace ember {

void install_theme();

}  // namespace ember

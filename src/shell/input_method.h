#pragma once
// The input method the program's windows type through.

#include <string>
#include <string_view>
#include <vector>

namespace tide {

// The X input method server that answers for XMODIFIERS ("@im=NAME"; none named means
// the first one), given the names of the servers that own their selection on the
// display; empty when none does. "@im=none" asks for no server.
std::string answering_xim_server(std::string_view xmodifiers, const std::vector<std::string>& servers);

// What GTK_IM_MODULE becomes in place of the X input method: the GTK module of the
// framework whose server answers (IBus and fcitx name theirs alike) when it is
// installed, else GTK's own input method.
std::string module_instead_of_xim(const std::string& server);

// Main thread, after GTK started and before any window. Where GTK would type through
// the X input method, it types through another module instead; every other choice
// (no input method, IBus, fcitx) is left to GTK.
void avoid_xim();

}  // namespace tide

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace tools {

// Makes the process leave no core dump, whatever kills it: the memory of a program that
// checks or stores passwords may hold one. Call first thing in main(). Whether both holds
// were taken (a failure changes nothing else).
bool disableCoreDumps();

}  // namespace tools

// The groups of verbs the command table is made of, each defined beside its work.
#pragma once

#include "Commands.h"

namespace brivelo {

QList<CommandVerb> ProfileVerbs();  // profile list, show, add, set, enable, disable, remove, test, folders
QList<CommandVerb> CheckVerbs();    // check
QList<CommandVerb> StatusVerbs();   // status

}  // namespace brivelo

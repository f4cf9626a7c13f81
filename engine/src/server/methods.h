// The method handlers, one file per area (engine_methods.cpp, ...). The dispatcher's table in dispatch.cpp
// names them; a method is plugged in by declaring its handler here and naming it in that table.
#pragma once

#include "server/dispatch.h"

namespace veska::server {

// Answers not_implemented: the method is not available in this engine build.
Outcome method_not_available(Call &call);

// engine_methods.cpp
Outcome engine_hello(Call &call);
Outcome engine_health(Call &call);
Outcome engine_shutdown(Call &call);

// device_methods.cpp
Outcome device_list(Call &call);

// meeting_methods.cpp
Outcome meeting_get(Call &call);
Outcome meeting_list(Call &call);
Outcome meeting_set_workspace(Call &call);

}  // namespace veska::server

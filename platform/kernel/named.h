// Named kernel objects shared by the processes of one prefix: files in <prefix>/run. A process that
// holds the object keeps a shared flock on "<file>.ref", so the object exists exactly while some process
// holds it and vanishes with the last one, also when that process dies.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "win/types.h"

namespace layer {

class NamedObject {
 public:
  virtual ~NamedObject();
  int fd = -1;     // <prefix>/run/<kind>-<name>
  int refFd = -1;  // its ".ref" file
};

// Finds the object in this process or opens it in the prefix. With create, makes it when absent and
// tells through *existed; without, fails with ERROR_FILE_NOT_FOUND when absent. make() builds the
// kind's object; init(object, fresh) prepares it (fresh: no process held it) and may fail (last error set).
std::shared_ptr<NamedObject> OpenNamed(const char* kind, LPCWSTR name, bool create, bool* existed,
                                       const std::function<std::shared_ptr<NamedObject>()>& make,
                                       const std::function<bool(NamedObject&, bool fresh)>& init);

}  // namespace layer

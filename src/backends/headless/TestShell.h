#pragma once
// The shell of the tests: records the addresses it was asked to open.
#include <string>
#include <string_view>
#include <vector>

#include "ui/PlatformServices.h"

namespace tv {

class TTestShell : public IShell {
 public:
  void OpenUrl(std::string_view url) override { Opened.emplace_back(url); }
  std::vector<std::string> Opened;
};

}  // namespace tv

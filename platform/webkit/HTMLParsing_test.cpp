// The page parser on the fuzz target's seeds and regression inputs: bounded nesting, a node
// list whose parents come first, and a refused parse past the memory cap.
#include "platform/webkit/engine/HTMLTree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/foundation/Value.h"

namespace tvx {
namespace {

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The deepest element nesting of a node list, or -1 when a node's parent does not come first.
int deepestNesting(const Value& nodes) {
  std::vector<int> depth(nodes.size(), 0);
  int deepest = 0;
  for (size_t i = 1; i < nodes.size(); ++i) {
    int64_t parent = nodes[i][1].integerValue(-1);
    if (parent < 0 || static_cast<size_t>(parent) >= i) return -1;
    depth[i] = depth[parent] + (nodes[i][0].integerValue() == 1 ? 1 : 0);
    deepest = std::max(deepest, depth[i]);
  }
  return deepest;
}

TEST(HTMLParsingTest, FuzzSeedsAndRegressionInputsParseWithinTheBounds) {
  // This file's path is relative to the build folder, where the test binary is.
  std::filesystem::path source(__FILE__);
  if (source.is_relative()) source = std::filesystem::read_symlink("/proc/self/exe").parent_path() / source;
  auto folder = source.parent_path().parent_path().parent_path() / "fuzz/corpus/html_fuzz";
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::string html = readFile(entry.path());
    for (bool fragment : {false, true}) {
      auto list = engine::parseHTMLToNodeList(html, fragment);
      ASSERT_TRUE(list);
      auto nodes = parseJSON(*list);
      ASSERT_TRUE(nodes && nodes->isArray());
      int deepest = deepestNesting(*nodes);
      EXPECT_GE(deepest, 0);
      EXPECT_LE(deepest, static_cast<int>(engine::kMaxDOMDepth));
    }
    files++;
  }
  EXPECT_GE(files, 4u);
}

TEST(HTMLParsingTest, AParsePastTheMemoryCapIsRefused) {
  std::string html;
  for (int i = 0; i < 20000; ++i) html += "<p title='a long attribute value to make the tree heavy'>text</p>";
  EXPECT_FALSE(engine::parseHTMLToNodeList(html, false, 1 << 20));
  EXPECT_TRUE(engine::parseHTMLToNodeList(html, false));
  // Text and scripts past the nesting bound stay with the element at the bound.
  std::string deep;
  for (int i = 0; i < 3000; ++i) deep += "<div>";
  deep += "<script>run()</script>";
  auto list = engine::parseHTMLToNodeList(deep, false);
  ASSERT_TRUE(list);
  EXPECT_NE(list->find("\"script\""), std::string::npos);
  EXPECT_NE(list->find("run()"), std::string::npos);
}

}  // namespace
}  // namespace tvx

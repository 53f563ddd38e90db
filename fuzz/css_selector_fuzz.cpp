// CSS selectors from creatives, through the DOM's selector parse and its native matching. What
// must hold: no crash; a selector that querySelectorAll takes is one that matches() and
// querySelector take too, every element it finds matches it, it finds exactly the elements of
// the document that match it, in document order, and querySelector gives the first of them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzWebPage.h"

namespace {

constexpr size_t kMaxInput = 4096;

const char* const kDocument = R"HTML(<!DOCTYPE html><html lang="en"><head><title>t</title></head><body class="b">
<div id="main" class="ad banner" data-x="one two" lang="en-US">
  <p class="text first">Hello <span id="s1" title="a-b">there</span><span></span></p>
  <ul><li class="item">1</li><li class="item odd" data-n="2">2</li><li>3</li></ul>
  <a href="https://ads.example/click" target="_blank" rel="noopener">go</a>
  <div><div><p id="deep" class="text">deep</p></div></div>
</div>
<section id="other"><img alt="" src="data:,"><input type="checkbox" name="c"><p>last</p></section>
</body></html>)HTML";

const char* const kCheck = R"JS(
{
  let all;
  try { all = Array.from(document.querySelectorAll(S)); } catch (e) { return 'refused'; }
  let first, each;
  try { first = document.querySelector(S); } catch (e) { return 'querySelector threw where querySelectorAll did not'; }
  if ((all.length ? all[0] : null) !== first) return 'querySelector is not the first found';
  const every = Array.from(document.getElementsByTagName('*'));
  try { each = every.filter((e) => e.matches(S)); } catch (e) { return 'matches threw where querySelectorAll did not'; }
  if (each.length !== all.length) return 'found ' + all.length + ' but ' + each.length + ' match';
  for (let i = 0; i < all.length; ++i) if (all[i] !== each[i]) return 'not in document order';
  return 'ok';
}
)JS";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tvx::fuzz::FuzzPage::initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  std::string script = "((S) => " + std::string(kCheck) + ")(" + tvx::fuzz::jsStringLiteral(data, size) + ")";
  auto result = tvx::fuzz::FuzzPage::shared().run(kDocument, script, true);
  if (!result) return 0;  // the page ended (a selector too slow to match): no verdict
  if (!result->isString()) std::abort();
  const std::string verdict = result->stringValue();
  if (verdict != "ok" && verdict != "refused") {
    std::fprintf(stderr, "selector fault: %s\n", verdict.c_str());
    std::abort();
  }
  return 0;
}

// A host app over the installed framework alone. First it runs itself twice more as a short child
// launch whose Info.plist has no application ID, then a malformed one: the child only runs the
// main run loop, and the framework's launch start-up must stop it with the initialization
// exception. Then it starts the local ad server (the program tvx_local_adserver, given as the
// first argument or in TVX_LOCAL_ADSERVER) as a child process and points the device's routes at
// it, loads its Info.plist and window, and runs the main run loop, whose first run finishes the
// launch. It registers a bidding adapter of its own, starts the SDK, generates a banner signal
// string, a bidding one that carries the adapter's signals, loads and shows a banner (whose ad
// request carries them too, and whose fill ping the server reports), generates a further signal,
// loads and shows an interstitial, and loads a native ad through an ad loader, registers it in a
// native ad view of its window and taps its headline, for one impression and one click, and opens
// the ad inspector from the public call (inspector_step.h), and opens the debug options menu
// through its public call and lists its entries, and shows a partner network's banner through
// the partner adapter (partner_step.cpp). Then it
// launches itself over the same app folder as a launch that starts the SDK and crashes (a write
// through a null pointer), and once more, where the settings that the server's SDK core page gave
// the first launch switch on the event logger, the performance metrics and crash reporting: it
// keeps that launch's main thread busy now and then so that frames are dropped, and reads the
// metrics event that the page sends back to the server and the report of the crashed launch that
// the framework sends there. It prints what it
// saw, and exits with 1 when a step did not happen.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TavrixMobileAds/TavrixMobileAds.h"
#include "inspector_step.h"
#include "mediated_steps.h"
#include "partner_step.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"

extern char** environ;

// devmenu_step.cpp: the debug options menu opened through its public call and its entries listed.
void showDebugMenu(const std::shared_ptr<tvx::ViewController>& root, const std::string& adUnitID,
                   std::function<void(bool listed)> done);

namespace {

constexpr double kStepTimeout = 20;  // seconds per step
constexpr char kBannerAdUnit[] = "/6499/example/banner";
constexpr char kInterstitialAdUnit[] = "/6499/example/interstitial";
constexpr char kNativeAdUnit[] = "/6499/example/native";
constexpr char kAppID[] = "vt-app-pid-3940256099942544~1458002511";
constexpr char kAppIDCheckArgument[] = "--app-id-check";
constexpr char kMetricsLaunchArgument[] = "--metrics-launch";
constexpr char kCrashLaunchArgument[] = "--crash-launch";
constexpr char kPerformanceMetricsLine[] = "performance_metrics=";
constexpr char kCrashReportLine[] = "crash_report=";
constexpr char kInitializationException[] = "TVXInvalidInitializationException: ";
constexpr char kFillPingLine[] = "fill_ping=";
constexpr char kFillRequestRTBLine[] = "fill_request_rtb=";
constexpr char kBidderName[] = "HostAppBidder";  // named for the banner's ad unit by the server
constexpr char kBidderSignals[] = "host-bid-for-host-placement";

std::vector<std::string> missing;  // steps that did not happen

// ---- The ad server child --------------------------------------------------------------------

struct AdServer {
  pid_t pid = -1;
  int input = -1;   // its standard input; closing it ends the server
  int output = -1;  // its standard output
  std::string pending;  // read from the output, not yet a whole line
};

// The next line of the server's output, waiting until `deadline` at most.
bool readServerLine(AdServer& server, std::string& line, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    size_t end = server.pending.find('\n');
    if (end != std::string::npos) {
      line = server.pending.substr(0, end);
      server.pending.erase(0, end + 1);
      while (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{server.output, POLLIN, 0};
    int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return false;
    char buffer[4096];
    ssize_t count = ::read(server.output, buffer, sizeof buffer);
    if (count <= 0) return false;
    server.pending.append(buffer, static_cast<size_t>(count));
  }
}

// Starts the server and takes the routes it announces into the environment, before the SDK's
// first lookup reads them.
bool startAdServer(const std::string& program, AdServer& server) {
  int toChild[2], fromChild[2];
  if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) return false;
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::dup2(toChild[0], STDIN_FILENO);
    ::dup2(fromChild[1], STDOUT_FILENO);
    ::close(toChild[1]);
    ::close(fromChild[0]);
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    std::perror("exec");
    std::_Exit(127);
  }
  ::close(toChild[0]);
  ::close(fromChild[1]);
  ::fcntl(toChild[1], F_SETFD, FD_CLOEXEC);
  ::fcntl(fromChild[0], F_SETFD, FD_CLOEXEC);
  server.pid = pid;
  server.input = toChild[1];
  server.output = fromChild[0];
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(static_cast<int>(kStepTimeout));
  std::string text;
  while (readServerLine(server, text, deadline)) {
    if (text == "ready") return true;
    size_t equals = text.find('=');
    if (equals != std::string::npos) ::setenv(text.substr(0, equals).c_str(), text.substr(equals + 1).c_str(), 1);
  }
  return false;
}

void stopAdServer(AdServer& server) {
  if (server.input >= 0) ::close(server.input);
  if (server.output >= 0) ::close(server.output);
  if (server.pid > 0) {
    int status = 0;
    ::waitpid(server.pid, &status, 0);
  }
}

// Runs this program again with `arguments`; its output goes to this one's standard error.
// `environment` replaces the environment when given. Made before the fork, as the child may only
// exec.
pid_t launchSelf(std::vector<std::string> arguments, std::vector<std::string>* environment, int output) {
  std::string self = "/proc/self/exe";
  arguments.insert(arguments.begin(), self);
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (environment) {
    for (auto& entry : *environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(output, STDOUT_FILENO);
    ::dup2(output, STDERR_FILENO);
    if (output > STDERR_FILENO) ::close(output);
    if (environment) ::execve(self.c_str(), argv.data(), envp.data());
    else ::execv(self.c_str(), argv.data());
    std::_Exit(127);
  }
  return pid;
}

// ---- The app ----------------------------------------------------------------------------------

std::filesystem::path appFolder() {
  std::error_code ec;
  auto folder = std::filesystem::temp_directory_path(ec) / "tavrix-host-app";
  std::filesystem::create_directories(folder, ec);
  return folder;
}

// Writes and loads the app's Info.plist; without `appID` it has no application ID.
bool loadInfoPlist(const char* appID) {
  std::string path = (appFolder() / "Info.plist").string();
  {
    std::ofstream plist(path);
    plist << R"({"CFBundleIdentifier": "com.tavrix.hostapp", "CFBundleShortVersionString": "1.0", "CFBundleVersion": "1")";
    if (appID) plist << R"(, "TVXApplicationIdentifier": ")" << appID << '"';
    plist << "}";
  }
  tvx::ErrorRef error;
  if (!tvx::Bundle::loadMainInfoPlist(path, &error)) {
    std::fprintf(stderr, "Could not load %s: %s\n", path.c_str(), error ? error->localizedDescription().c_str() : "");
    return false;
  }
  return true;
}

// ---- The application-ID check at launch -------------------------------------------------------

// The child launch: an app that only runs the main run loop. The framework's launch start-up
// checks the application ID by itself and stops the app; one that is still running after the
// step's time ends normally, and the parent reports the step missing.
int runAppIDCheckChild(const std::string& appID) {
  tvx::RunLoop::designateMainThread();
  if (!loadInfoPlist(appID.empty() ? nullptr : appID.c_str())) return 2;
  tvx::DispatchQueue::main()->afterSeconds(kStepTimeout, [] { tvx::RunLoop::main().stop(); });
  tvx::RunLoop::main().run();
  return 0;
}

// Runs this program as the child launch with `appID` (empty: none), in a temporary folder of
// its own, and reports how it ended and the exception line it wrote.
void checkAppIDAtLaunch(const char* label, const std::string& appID) {
  std::string name = std::string("application ID check, ") + label;
  std::error_code ec;
  auto folder = appFolder() / ("app-id-check-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder, ec);
  std::filesystem::create_directories(folder, ec);
  // The child's environment, made before the fork: this one with the child's TMPDIR.
  std::vector<std::string> environment{"TMPDIR=" + folder.string()};
  for (char** entry = environ; *entry; ++entry) {
    if (std::string_view(*entry).rfind("TMPDIR=", 0) != 0) environment.emplace_back(*entry);
  }
  int output[2];
  if (::pipe2(output, O_CLOEXEC) != 0) {
    missing.push_back(name);
    return;
  }
  pid_t pid = launchSelf({kAppIDCheckArgument, appID}, &environment, output[1]);
  ::close(output[1]);
  std::string text;
  char buffer[4096];
  ssize_t count;
  while ((count = ::read(output[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(count));
  ::close(output[0]);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) status = 0;
  std::filesystem::remove_all(folder, ec);

  std::string exception;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (text.compare(at, sizeof kInitializationException - 1, kInitializationException) == 0) {
      exception = text.substr(at, end - at);
      break;
    }
    at = end + 1;
  }
  bool stopped = pid > 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT;
  if (stopped && !exception.empty()) {
    std::printf("Launch with %s: the app stopped at launch (signal %d) without a start call: %s\n", label,
                WTERMSIG(status), exception.c_str());
  } else {
    std::printf("Launch with %s: %s\n", label,
                stopped ? "the app stopped without the initialization exception"
                        : "the app was not stopped: the launch start-up did not check the application ID");
    missing.push_back(name);
  }
}

struct App {
  std::shared_ptr<tvx::Window> window;
  std::shared_ptr<tvx::ViewController> root;
};
App& app() {
  static App a;
  return a;
}

// Runs `step` with a `done` that goes on with `next` once; a step not done in time is reported
// missing and the app goes on.
void runStep(const char* name, std::function<void(std::function<void()> done)> step, std::function<void()> next) {
  auto finished = std::make_shared<bool>(false);
  auto done = [finished, next] {
    if (*finished) return;
    *finished = true;
    tvx::DispatchQueue::main()->async(next);
  };
  tvx::DispatchQueue::main()->afterSeconds(kStepTimeout, [finished, name, next] {
    if (*finished) return;
    *finished = true;
    std::printf("%s: no answer in %.0f s\n", name, kStepTimeout);
    missing.push_back(name);
    next();
  });
  step(done);
}

// ---- A bidding adapter of the app's own ---------------------------------------------------------

// Registered by name, as an app registers the adapters it links; its signals name the placement
// of the credentials the SDK hands it.
class HostAppBidderClass : public TVXRTBAdapterClass {
 public:
  HostAppBidderClass() : TVXAdapterClass(kBidderName) {}
  TVXVersionNumber adapterVersion() const override { return {1, 4, 2}; }
  TVXVersionNumber adSDKVersion() const override { return {7, 0, 1}; }
};

class HostAppBidder : public TVXRTBAdapter {
 public:
  void collectSignalsForRequestParameters(std::shared_ptr<TVXRTBRequestParameters> params,
                                          TVXRTBSignalCompletionHandler completionHandler) override {
    std::string placement = "none";
    if (params && params->configuration()) {
      for (const auto& credentials : params->configuration()->credentials()) {
        auto found = credentials->settings().find("placement");
        if (found != credentials->settings().end() && found->second.isString()) placement = found->second.stringValue();
      }
    }
    completionHandler("host-bid-for-" + placement, nullptr);
  }
};

void registerBidder() {
  TVXRegisterAdapterClass(std::make_shared<HostAppBidderClass>(), [] { return std::make_shared<HostAppBidder>(); });
}

// ---- Steps ------------------------------------------------------------------------------------

void start(std::function<void()> done) {
  TVXMobileAds::sharedInstance()->startWithCompletionHandler([done](const std::shared_ptr<TVXInitializationStatus>& status) {
    std::printf("Start: completed\n");
    for (const auto& [name, adapter] : status->adapterStatusesByClassName()) {
      std::printf("  %s: %s (%s)\n", name.c_str(), adapter->state() == TVXAdapterInitializationStateReady ? "ready" : "not ready",
                  adapter->statusDescription().value_or("").c_str());
    }
    done();
  });
}

std::string base64Decoded(const std::string& text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
  };
  std::string out;
  int bits = 0, buffer = 0;
  for (char c : text) {
    int v = value(c);
    if (v < 0) continue;
    buffer = (buffer << 6) | v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xff));
    }
  }
  return out;
}

// The JSON value under "key" in `json` (the text of the first such member), or "(absent)".
std::string member(const std::string& json, const std::string& key) {
  size_t at = json.find("\"" + key + "\":");
  if (at == std::string::npos) return "(absent)";
  size_t begin = at + key.size() + 3;
  size_t end = begin;
  int depth = 0;
  bool inString = false;
  for (; end < json.size(); ++end) {
    char c = json[end];
    if (inString) {
      if (c == '\\') ++end;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') inString = true;
    else if (c == '{' || c == '[') ++depth;
    else if (c == '}' || c == ']') {
      if (depth == 0) break;
      --depth;
    } else if (c == ',' && depth == 0) break;
  }
  std::string text = json.substr(begin, end - begin);
  return text.size() > 240 ? text.substr(0, 240) + "..." : text;
}

void requestBannerSignal(std::function<void(const std::string& json)> received, const char* signalType = TVXSCARRequestTypePerch) {
  auto request = std::make_shared<TVXBannerSignalRequest>(signalType);
  request->setAdUnitID(kBannerAdUnit);
  request->adSize = TVXAdSizeBanner;
  TVXMobileAds::generateSignal(request, [received](const std::shared_ptr<TVXSignal>& signal, const tvx::ErrorRef& error) {
    if (error) {
      std::printf("Banner signal: failed: %s\n", error->localizedDescription().c_str());
      received("");
      return;
    }
    std::printf("Banner signal: %zu characters, request ID %s\n", signal->signalString().size(),
                signal->requestIdentifier().c_str());
    received(base64Decoded(signal->signalString()));
  });
}

void generateSignal(std::function<void()> done) {
  requestBannerSignal([done](const std::string& json) {
    if (json.empty()) {
      missing.push_back("banner signal");
      done();
      return;
    }
    // Bidding signals ("rtb") come only with the requester types allowed to ask the adapters.
    std::printf("  rtb: %s\n", member(json, "rtb").c_str());
    // The rest must be there: the adapters and the ad unit's request statistics, the device
    // (its facts, the advertising-identifier fields of the device string and its tracking
    // status), the screen and the orientation, and the app.
    for (const char* key : {"installed_adapter_data", "ad_unit_quality_signals", "platform", "submodel", "os_version",
                            "auth_status", "pii", "u_w", "u_h", "u_so", "u_sso", "pn"}) {
      std::string value = member(json, key);
      std::printf("  %s: %s\n", key, value.c_str());
      if (value == "(absent)") missing.push_back(std::string("banner signal ") + key);
    }
    done();
  });
}

// A requester type that asks the bidding adapters: the app's bidder is in "rtb", with the
// credentials of the banner's ad unit.
void generateBiddingSignal(std::function<void()> done) {
  std::printf("Bidding signal:\n");
  requestBannerSignal(
      [done](const std::string& json) {
        std::string rtb = json.empty() ? "(absent)" : member(json, "rtb");
        std::printf("  rtb: %s\n", rtb.c_str());
        if (rtb.find(kBidderName) == std::string::npos || rtb.find(kBidderSignals) == std::string::npos) {
          missing.push_back("bidding signals of the app's adapter");
        }
        done();
      },
      TVXSCARRequestTypeTVP_S2S);
}

// Once the banner has loaded, its ad unit's request statistics are in the next signal.
void generateSignalAfterLoad(std::function<void()> done) {
  std::printf("Banner signal after the banner's load:\n");
  requestBannerSignal([done](const std::string& json) {
    std::string statistics = json.empty() ? "(absent)" : member(json, "ad_unit_quality_signals");
    std::printf("  ad_unit_quality_signals: %s\n", statistics.c_str());
    if (statistics == "(absent)" || statistics == "{}") missing.push_back("ad unit request statistics");
    done();
  });
}

struct BannerPrinter : TVXBannerViewDelegate {
  // The banner calls only the methods its delegate says it implements.
  bool respondsToSelector(std::string_view selector) const override {
    return selector == "bannerViewDidReceiveAd:" || selector == "bannerView:didFailToReceiveAdWithError:" ||
           selector == "bannerViewDidRecordImpression:";
  }
  void bannerViewDidReceiveAd(const std::shared_ptr<TVXBannerView>& banner) override {
    tvx::Size size = banner->frame().size;
    std::printf("Banner: bannerViewDidReceiveAd (%.0f x %.0f)\n", size.width, size.height);
    received = true;
  }
  void bannerViewDidFailToReceiveAdWithError(const std::shared_ptr<TVXBannerView>&, const tvx::ErrorRef& error) override {
    std::printf("Banner: bannerViewDidFailToReceiveAdWithError: %s\n", error ? error->localizedDescription().c_str() : "");
    finish();
  }
  void bannerViewDidRecordImpression(const std::shared_ptr<TVXBannerView>&) override {
    std::printf("Banner: bannerViewDidRecordImpression\n");
    impression = true;
    finish();
  }
  void finish() {
    if (auto next = std::move(done)) next();
  }
  bool received = false;
  bool impression = false;
  std::function<void()> done;
};

std::shared_ptr<TVXBannerView> banner;
std::shared_ptr<BannerPrinter> bannerPrinter;

void showBanner(std::function<void()> done) {
  bannerPrinter = std::make_shared<BannerPrinter>();
  bannerPrinter->done = [done] {
    if (!bannerPrinter->received) missing.push_back("banner load");
    if (!bannerPrinter->impression) missing.push_back("banner impression");
    done();
  };
  banner = TVXBannerView::create(TVXAdSizeBanner, tvx::Point{0, 100});
  banner->setAdUnitID(std::string(kBannerAdUnit));
  banner->setRootViewController(app().root);
  banner->setDelegate(bannerPrinter);
  app().root->view()->addSubview(banner);
  std::printf("Banner: loading\n");
  banner->loadRequest(TVXRequest::request());
}

struct InterstitialPrinter : TVXFullScreenContentDelegate {
  bool respondsToSelector(std::string_view selector) const override {
    return selector == "adDidRecordImpression:" || selector == "adWillPresentFullScreenContent:" ||
           selector == "ad:didFailToPresentFullScreenContentWithError:" || selector == "adWillDismissFullScreenContent:" ||
           selector == "adDidDismissFullScreenContent:";
  }
  void adDidRecordImpression(const tvx::ObjectRef&) override { print("adDidRecordImpression"); }
  void adWillPresentFullScreenContent(const tvx::ObjectRef&) override { print("adWillPresentFullScreenContent"); }
  void adDidFailToPresentFullScreenContentWithError(const tvx::ObjectRef&, const tvx::ErrorRef& error) override {
    std::printf("Interstitial: adDidFailToPresentFullScreenContentWithError: %s\n", error->localizedDescription().c_str());
    missing.push_back("interstitial presentation");
    finish();
  }
  void adWillDismissFullScreenContent(const tvx::ObjectRef&) override { print("adWillDismissFullScreenContent"); }
  void adDidDismissFullScreenContent(const tvx::ObjectRef&) override {
    print("adDidDismissFullScreenContent");
    finish();
  }
  void print(const char* event) {
    std::printf("Interstitial: %s\n", event);
    seen.push_back(event);
  }
  void finish() {
    if (auto next = std::move(done)) next();
  }
  std::vector<std::string> seen;
  std::function<void()> done;
};

std::shared_ptr<TVXInterstitialAd> interstitial;
std::shared_ptr<InterstitialPrinter> interstitialPrinter;

void showInterstitial(std::function<void()> done) {
  interstitialPrinter = std::make_shared<InterstitialPrinter>();
  interstitialPrinter->done = [done] {
    if (interstitialPrinter->seen.size() < 4) missing.push_back("interstitial delegate calls");
    done();
  };
  std::printf("Interstitial: loading\n");
  TVXInterstitialAd::loadWithAdUnitID(kInterstitialAdUnit, TVXRequest::request(),
                                      [](const std::shared_ptr<TVXInterstitialAd>& ad, const tvx::ErrorRef& error) {
                                        if (!ad) {
                                          std::printf("Interstitial: load failed: %s\n",
                                                      error ? error->localizedDescription().c_str() : "no ad");
                                          missing.push_back("interstitial load");
                                          interstitialPrinter->finish();
                                          return;
                                        }
                                        std::printf("Interstitial: loaded\n");
                                        interstitial = ad;
                                        ad->setFullScreenContentDelegate(interstitialPrinter);
                                        ad->presentFromRootViewController(app().root);
                                      });
}

// ---- The native ad ----------------------------------------------------------------------------

// Loads the server's native ad, lays it out in a native ad view of the window (a headline view
// and a media view), waits for its impression, then taps the headline as the user would and
// waits for the click. Each must arrive once.
struct NativePrinter : TVXNativeAdLoaderDelegate, TVXNativeAdDelegate {
  bool respondsToSelector(std::string_view selector) const override {
    return selector == "nativeAdDidRecordImpression:" || selector == "nativeAdDidRecordClick:";
  }
  void adLoaderDidFailToReceiveAdWithError(const std::shared_ptr<TVXAdLoader>&, const tvx::ErrorRef& error) override {
    std::printf("Native: adLoader:didFailToReceiveAdWithError: %s\n", error ? error->localizedDescription().c_str() : "");
    finish();
  }
  void adLoaderDidReceiveNativeAd(const std::shared_ptr<TVXAdLoader>&, const std::shared_ptr<TVXNativeAd>& nativeAd) override {
    std::printf("Native: adLoader:didReceiveNativeAd: headline \"%s\"\n", nativeAd->headline().value_or("").c_str());
    ad = nativeAd;
    if (onReceived) onReceived();
  }
  void nativeAdDidRecordImpression(const std::shared_ptr<TVXNativeAd>&) override {
    std::printf("Native: nativeAdDidRecordImpression\n");
    if (++impressions == 1 && onImpression) onImpression();
  }
  void nativeAdDidRecordClick(const std::shared_ptr<TVXNativeAd>&) override {
    std::printf("Native: nativeAdDidRecordClick\n");
    // A moment more, so that a second click or impression would be seen.
    if (++clicks == 1) tvx::DispatchQueue::main()->afterSeconds(1, [this] { finish(); });
  }
  void finish() {
    if (auto next = std::move(done)) next();
  }
  std::shared_ptr<TVXNativeAd> ad;
  int impressions = 0;
  int clicks = 0;
  std::function<void()> onReceived, onImpression, done;
};

std::shared_ptr<TVXAdLoader> nativeLoader;
std::shared_ptr<TVXNativeAdView> nativeAdView;
std::shared_ptr<NativePrinter> nativePrinter;

void showNativeAd(std::function<void()> done) {
  nativePrinter = std::make_shared<NativePrinter>();
  nativePrinter->done = [done] {
    if (!nativePrinter->ad) missing.push_back("native load");
    if (nativePrinter->impressions != 1) missing.push_back("one native impression");
    if (nativePrinter->clicks != 1) missing.push_back("one native click");
    if (nativeAdView) nativeAdView->removeFromSuperview();
    done();
  };
  nativePrinter->onReceived = [] {
    nativePrinter->ad->setDelegate(nativePrinter);
    nativePrinter->ad->setRootViewController(app().root);
    nativeAdView = TVXNativeAdView::create(tvx::Rect(0, 300, 390, 300));
    auto headline = tvx::View::create(tvx::Rect(10, 10, 370, 40));
    auto media = TVXMediaView::create(tvx::Rect(10, 60, 370, 200));
    nativeAdView->addSubview(headline);
    nativeAdView->addSubview(media);
    nativeAdView->setHeadlineView(headline);
    nativeAdView->setMediaView(media);
    app().root->view()->addSubview(nativeAdView);
    nativeAdView->setNativeAd(nativePrinter->ad);
  };
  nativePrinter->onImpression = [] {
    // The headline's centre, in the window (the screen here).
    std::printf("Native: tapping the headline\n");
    tvx::Application::sharedApplication()->tap(tvx::Point{195, 335});
  };
  std::printf("Native: loading\n");
  nativeLoader = TVXAdLoader::create(kNativeAdUnit, app().root, {TVXAdLoaderAdTypeNative});
  nativeLoader->setDelegate(nativePrinter);
  nativeLoader->loadRequest(TVXRequest::request());
}

// ---- The banner's fill ping -------------------------------------------------------------------

// Waits for the server to report the banner's fill ping: its statistics name the banner's
// allocation as filled, and the ad request it answered carried the app's bidding signals.
void openDebugMenu(std::function<void()> done) {
  showDebugMenu(app().root, kBannerAdUnit, [done](bool listed) {
    if (!listed) missing.push_back("debug menu entries");
    done();
  });
}

void observeFillPing(AdServer& server) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(static_cast<int>(kStepTimeout));
  std::string ping, rtb, line;
  while ((ping.empty() || rtb.empty()) && readServerLine(server, line, deadline)) {
    if (line.rfind(kFillPingLine, 0) == 0) ping = line.substr(sizeof kFillPingLine - 1);
    if (line.rfind(kFillRequestRTBLine, 0) == 0) rtb = line.substr(sizeof kFillRequestRTBLine - 1);
  }
  std::printf("Banner fill ping: %s\n", ping.empty() ? "(none)" : ping.c_str());
  std::printf("  rtb of its ad request: %s\n", rtb.empty() ? "(none)" : rtb.c_str());
  if (ping.rfind("host-alloc.0.", 0) != 0) missing.push_back("banner fill ping");
  if (rtb.find(kBidderSignals) == std::string::npos) missing.push_back("bidding signals in the banner's ad request");
}

// ---- Performance metrics over a later launch --------------------------------------------------

// Keeps the main thread busy for a tenth of a second, as an app's heavy work would, so that the
// display's next frames come late.
void busyMainThread() {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
  volatile unsigned long spin = 0;
  while (std::chrono::steady_clock::now() < until) spin = spin + 1;
}

// The later launch: it starts the SDK and keeps its main thread busy every quarter of a second
// until the parent ends it (or the step's time is over).
int runMetricsLaunch() {
  tvx::RunLoop::designateMainThread();
  if (!loadInfoPlist(kAppID)) return 2;
  app().window = tvx::Window::create(tvx::Rect(0, 0, 390, 844));
  app().root = tvx::ViewController::create();
  app().window->setRootViewController(app().root);
  app().window->makeKeyAndVisible();
  tvx::DispatchQueue::main()->async([] {
    TVXMobileAds::sharedInstance()->startWithCompletionHandler([](const std::shared_ptr<TVXInitializationStatus>&) {});
  });
  auto busy = std::make_shared<std::function<void()>>();
  *busy = [busy] {
    busyMainThread();
    tvx::DispatchQueue::main()->afterSeconds(0.25, *busy);
  };
  tvx::DispatchQueue::main()->afterSeconds(0.25, *busy);
  tvx::DispatchQueue::main()->afterSeconds(kStepTimeout, [] { tvx::RunLoop::main().stop(); });
  tvx::RunLoop::main().run();
  return 0;
}

// A launch that starts the SDK and then crashes on its main thread. The start call makes the
// crash reporter, which installs its handlers and stores the environment on the main queue, before
// the crash queued after it.
int runCrashLaunch() {
  tvx::RunLoop::designateMainThread();
  if (!loadInfoPlist(kAppID)) return 2;
  tvx::DispatchQueue::main()->async([] {
    TVXMobileAds::sharedInstance()->startWithCompletionHandler([](const std::shared_ptr<TVXInitializationStatus>&) {});
    tvx::DispatchQueue::main()->async([] {
      volatile int* volatile nowhere = nullptr;
      *nowhere = 1;
    });
  });
  tvx::DispatchQueue::main()->afterSeconds(kStepTimeout, [] { tvx::RunLoop::main().stop(); });
  tvx::RunLoop::main().run();
  return 0;
}

// Runs the crashing launch and waits for it to end.
void crashLaunch() {
  std::fflush(stdout);
  pid_t pid = launchSelf({kCrashLaunchArgument}, nullptr, STDERR_FILENO);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) status = 0;
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) {
    std::printf("Crash launch: ended by signal %d after starting the SDK\n", WTERMSIG(status));
  } else {
    std::printf("Crash launch: did not end by SIGSEGV (status %d)\n", status);
    missing.push_back("crash launch");
  }
}

// Prints what the report of the crashed launch says.
void checkCrashReport(const std::string& report) {
  if (report.empty()) {
    std::printf("Crash report: none from the later launch in %.0f s\n", kStepTimeout);
    missing.push_back("crash report");
    return;
  }
  std::printf("Crash report (the crashed launch, sent by the later one):\n");
  for (const char* key : {"excn", "excr", "ccc", "appid", "api", "bn", "js", "os", "proc", "dev-build", "id"}) {
    std::printf("  %s: %s\n", key, member(report, key).c_str());
  }
  const std::string stack = member(report, "excst");
  const size_t firstEnd = stack.find("\\n");
  std::printf("  excst: %s\n", firstEnd == std::string::npos ? stack.c_str() : (stack.substr(0, firstEnd) + "\" (first frame)").c_str());
  std::printf("  symbolTable: %s\n", member(report, "symbolTable") == "(absent)" ? "(absent)" : "(present)");
  if (member(report, "excn") != "\"signal\"" || member(report, "excr") != "\"SIGSEGV\"" ||
      member(report, "appid") != "\"com.tavrix.hostapp\"" || stack == "(absent)") {
    missing.push_back("crash report content");
  }
}

// Runs the later launch and waits for the server to print the metrics event that its SDK core
// page received from that launch's event logger, and the report of the crashed launch.
void observePerformanceMetrics(AdServer& server) {
  std::fflush(stdout);
  pid_t pid = launchSelf({kMetricsLaunchArgument}, nullptr, STDERR_FILENO);
  std::string metrics, crashReport;
  if (pid > 0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(static_cast<int>(kStepTimeout));
    std::string line;
    while ((metrics.empty() || crashReport.empty()) && readServerLine(server, line, deadline)) {
      if (line.rfind(kPerformanceMetricsLine, 0) == 0) metrics = line.substr(sizeof kPerformanceMetricsLine - 1);
      if (line.rfind(kCrashReportLine, 0) == 0) crashReport = line.substr(sizeof kCrashReportLine - 1);
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  checkCrashReport(crashReport);
  if (metrics.empty()) {
    std::printf("Performance metrics: no metrics event from the later launch in %.0f s\n", kStepTimeout);
    missing.push_back("performance metrics");
    return;
  }
  std::string droppedFrames = member(metrics, "df");
  std::printf("Performance metrics (a later launch, its main thread busy now and then):\n");
  for (const char* key : {"df", "im", "pm", "fm", "mtst", "mtut"}) {
    std::string value = member(metrics, key);
    std::printf("  %s: %s\n", key, value.c_str());
    // The main thread's CPU times are left out when the thread cannot be read; memory never is.
    if (value == "(absent)" && key[0] != 'm') missing.push_back(std::string("performance metrics ") + key);
  }
  // One count per second of the window, from its first; some frames must have been dropped.
  if (droppedFrames.size() < 3 || droppedFrames.find_first_of("123456789") == std::string::npos) {
    missing.push_back("dropped frames");
  }
}

// The app's steps, after the arguments are read; answers the exit status.
int run(const std::string& program);

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  if (argc > 1 && std::string_view(argv[1]) == kAppIDCheckArgument) return runAppIDCheckChild(argc > 2 ? argv[2] : "");
  if (argc > 1 && std::string_view(argv[1]) == kMetricsLaunchArgument) return runMetricsLaunch();
  if (argc > 1 && std::string_view(argv[1]) == kCrashLaunchArgument) return runCrashLaunch();
  std::string program = argc > 1 ? argv[1] : (std::getenv("TVX_LOCAL_ADSERVER") ? std::getenv("TVX_LOCAL_ADSERVER") : "");
  if (program.empty()) {
    std::fprintf(stderr, "usage: tavrix_host_app <path of tvx_local_adserver> (or set TVX_LOCAL_ADSERVER)\n");
    return 2;
  }
  // A folder of its own for this run, so that its first launch is a first one, with the built-in
  // settings, and only the later launch logs events. The later launch shares it.
  std::error_code ec;
  const auto runFolder = std::filesystem::temp_directory_path(ec) / ("tavrix-host-app-" + std::to_string(::getpid()));
  std::filesystem::create_directories(runFolder, ec);
  ::setenv("TMPDIR", runFolder.c_str(), 1);
  int status = run(program);
  std::filesystem::remove_all(runFolder, ec);
  return status;
}

namespace {

int run(const std::string& program) {
  checkAppIDAtLaunch("no application ID", "");
  checkAppIDAtLaunch("a malformed application ID", "vt-app-pid-3940256099942544/1458002511");

  AdServer server;
  if (!startAdServer(program, server)) {
    std::fprintf(stderr, "Could not start the local ad server %s\n", program.c_str());
    stopAdServer(server);
    return 1;
  }
  std::printf("Local ad server: %s\n", std::getenv("TVX_URL_ROUTES") ? std::getenv("TVX_URL_ROUTES") : "(no routes)");

  tvx::RunLoop::designateMainThread();
  if (!loadInfoPlist(kAppID)) return 1;
  std::printf("SDK version: %s\n", TVXSDKVersionString);
  registerBidder();
  app().window = tvx::Window::create(tvx::Rect(0, 0, 390, 844));
  app().root = tvx::ViewController::create();
  app().window->setRootViewController(app().root);
  app().window->makeKeyAndVisible();

  // The first run of the main run loop finishes the launch; the steps follow.
  tvx::DispatchQueue::main()->async([] {
    runStep("start", start, [] {
      runStep("banner signal", generateSignal, [] {
        runStep("bidding signal", generateBiddingSignal, [] {
          runStep("banner", showBanner, [] {
            runStep("banner signal after the load", generateSignalAfterLoad, [] {
              runStep("interstitial", showInterstitial, [] {
                runStep("native ad", showNativeAd, [] {
                  runStep("inspector", showInspector, [] {
                    runStep(
                        "mediated ads",
                        [](std::function<void()> done) {
                          runMediatedSteps(app().root, [done](const std::vector<std::string>& absent) {
                            missing.insert(missing.end(), absent.begin(), absent.end());
                            done();
                          });
                        },
                        [] {
                          runStep(
                              "partner banner",
                              [](std::function<void()> done) {
                                showPartnerBanner(app().root, [done](const std::vector<std::string>& lacking) {
                                  missing.insert(missing.end(), lacking.begin(), lacking.end());
                                  done();
                                });
                              },
                              [] { runStep("debug menu", openDebugMenu, [] { tvx::RunLoop::main().stop(); }); });
                        });
                  });
                });
              });
            });
          });
        });
      });
    });
  });
  tvx::RunLoop::main().run();

  if (banner) banner->removeFromSuperview();
  observeFillPing(server);
  auto reportDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(static_cast<int>(kStepTimeout));
  for (auto& step : checkInspectorPageReport([&](std::string& line) { return readServerLine(server, line, reportDeadline); })) {
    missing.push_back(step);
  }
  crashLaunch();
  observePerformanceMetrics(server);
  stopAdServer(server);
  if (!missing.empty()) {
    std::printf("Missing steps:");
    for (const auto& step : missing) std::printf(" [%s]", step.c_str());
    std::printf("\n");
    return 1;
  }
  std::printf("All steps done\n");
  return 0;
}

}  // namespace

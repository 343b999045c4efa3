// The XML reader against expat with empty callbacks over the same bytes: a
// document of about 1 MB in the shape of a province-and-city list (provinces
// with a name attribute, cities with a code attribute and a name as text,
// districts below them). Each benchmark reports bytes per second of its pass.
//
// - BM_XMLParser: `platform::XMLParser` with a delegate that counts the
//   elements and gathers each element's text, as a reply reader does.
// - BM_ExpatBaseline: expat itself, fed the same pieces, with handlers that
//   do nothing.
// - BM_Pairs: one pass of each in turn, reporting the median ratio of their
//   CPU times ("ratio", the reader's over the baseline's), so that both
//   sides of a pair meet the same load of a shared machine.
//
//   cmake --preset release && cmake --build --preset release --target xml_parser_bench
//   build/release/bench/xml_parser_bench
#include <benchmark/benchmark.h>
#include <expat.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "platform/foundation/xml_parser.h"

namespace {

const std::string& document() {
  static const std::string doc = [] {
    std::string d = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n";
    int province = 0;
    while (d.size() < 1'000'000) {
      d += "  <province name=\"省份" + std::to_string(province) + "\" code=\"" + std::to_string(100 + province) + "\">\n";
      for (int city = 0; city < 20; ++city) {
        d += "    <city code=\"0" + std::to_string(province * 100 + city) + "\" zip=\"5100" + std::to_string(city) +
             "\">城市" + std::to_string(city) + " &amp; 市区\n";
        for (int district = 0; district < 4; ++district)
          d += "      <district>区县" + std::to_string(district) + "</district>\n";
        d += "    </city>\n";
      }
      d += "  </province>\n";
      ++province;
    }
    d += "</root>\n";
    return d;
  }();
  return doc;
}

struct Reader : platform::XMLParserDelegate {
  std::size_t elements = 0;
  std::string text;
  std::size_t textBytes = 0;
  void didStartElement(platform::XMLParser&, const std::string&, const platform::XMLAttributes&) override {
    ++elements;
    text.clear();
  }
  void foundCharacters(platform::XMLParser&, const std::string& chars) override { text += chars; }
  void didEndElement(platform::XMLParser&, const std::string&) override { textBytes += text.size(); }
};

std::size_t readerPass() {
  Reader reader;
  platform::XMLParser parser(document());
  parser.setDelegate(&reader);
  if (!parser.parse()) return 0;
  return reader.elements;
}

std::size_t baselinePass() {
  const std::string& doc = document();
  XML_Parser p = XML_ParserCreate(nullptr);
  XML_SetElementHandler(p, [](void*, const XML_Char*, const XML_Char**) {}, [](void*, const XML_Char*) {});
  XML_SetCharacterDataHandler(p, [](void*, const XML_Char*, int) {});
  std::size_t offset = 0;
  bool ok = true;
  while (ok && offset < doc.size()) {
    const std::size_t piece = std::min(platform::XMLParser::kBufferSize, doc.size() - offset);
    ok = XML_Parse(p, doc.data() + offset, static_cast<int>(piece), XML_FALSE) == XML_STATUS_OK;
    offset += piece;
  }
  ok = ok && XML_Parse(p, nullptr, 0, XML_TRUE) == XML_STATUS_OK;
  XML_ParserFree(p);
  return ok ? 1 : 0;
}

double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

void BM_XMLParser(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(readerPass());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_XMLParser)->Unit(benchmark::kMillisecond);

void BM_ExpatBaseline(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(baselinePass());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_ExpatBaseline)->Unit(benchmark::kMillisecond);

void BM_Pairs(benchmark::State& state) {
  std::vector<double> ratios;
  for (auto _ : state) {
    const double t0 = cpuSeconds();
    benchmark::DoNotOptimize(readerPass());
    const double t1 = cpuSeconds();
    benchmark::DoNotOptimize(baselinePass());
    const double t2 = cpuSeconds();
    if (t2 > t1) ratios.push_back((t1 - t0) / (t2 - t1));
  }
  std::sort(ratios.begin(), ratios.end());
  state.counters["ratio"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * document().size()));
}
BENCHMARK(BM_Pairs)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

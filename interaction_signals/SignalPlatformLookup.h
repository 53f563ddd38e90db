// Run-time lookup of the platform classes and methods that the interaction-signal module uses,
// by scrambled name. A found class says which methods the platform layer answers for it; the
// module then calls the platform layer directly. Cache slots are atomic. Any thread.
#pragma once

#include <atomic>

// A platform class as the lookups know it.
struct ggs_class;
using ggs_cls = const ggs_class*;
// A registered method selector: one stable pointer per name.
using ggs_sel = const char*;

// The class named by the scrambled text, or null when the platform has none. A slot that holds
// a class is answered without decoding; a class not found leaves the slot null.
ggs_cls ggs_tvx_gcl(const char* scrambledName, std::atomic<ggs_cls>* slot);
// The selector of the scrambled method name (registered on first use); null only for a name
// that does not decode.
ggs_sel ggs_tvx_gsl(const char* scrambledName, std::atomic<ggs_sel>* slot);
// Whether the class (or its instances) answers the selector. False for null arguments.
bool ggs_tvx_rs(ggs_cls cls, ggs_sel selector);
// The clear name of a found class, for diagnostics; "" for null.
const char* ggs_tvx_cn(ggs_cls cls);

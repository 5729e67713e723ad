// The table of methods the page may call, by public name. Each subsystem registers
// its methods in its bindings.cpp; the binder decodes the JSON arguments by the C++
// signature and writes the result as JSON text, so no method handles JSON itself.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "bridge/codec.h"
#include "core/error.h"
#include "core/memory.h"

namespace oc {

// The outcome of one call: the result as JSON text ("" for none), or the error
// text with the error's code ("" when it has none).
struct CallOutcome {
  bool ok = true;
  std::string text;
  std::string code;
};

// Text written around a call's result in the same buffer, so that a transport's
// whole answer is made in one pass: `head` + result + `tail`, with `spare` bytes
// reserved past it (a line end the transport adds).
struct ResultFrame {
  std::string_view head;
  std::string_view tail;
  size_t spare = 0;
};

class Registry {
 public:
  // Registers `fn` (any callable with a fixed signature) under `name`. `params` names
  // the arguments for the generated wrappers; missing names become a0, a1, ...
  template <class F>
  void add(const std::string& name, F fn, std::vector<std::string> params = {}) {
    addFunction(name, std::function(std::move(fn)), std::move(params));
  }

  // Decodes `args` (a JSON array), runs the method and encodes its result.
  // Unknown names and bad arguments give an error naming the method and argument.
  CallOutcome call(const std::string& method, const WireJson& args) const { return call(method, args, ResultFrame{}); }
  // The same, with the result (when there is one) written inside `frame`: on success
  // `text` is then head + result + tail, or "" for a method without a result.
  CallOutcome call(const std::string& method, const WireJson& args, const ResultFrame& frame) const;
  CallOutcome call(const std::string& method, const Json& args) const { return call(method, WireJson(args)); }

  bool has(const std::string& method) const { return methods_.count(method) > 0; }

  // The TypeScript module with one promise-returning wrapper per method.
  std::string typescriptBindings() const;

 private:
  struct Method {
    std::vector<std::string> paramNames;
    std::vector<std::string> paramTypes;
    std::string resultType;
    std::function<CallOutcome(const WireJson&, const ResultFrame&)> invoke;
  };

  static CallOutcome failed(const Error& e) { return {false, e.message, std::string(errCodeName(e.code))}; }

  template <class R>
  struct ResultTraits {
    using Value = R;
    static constexpr bool fallible = false;
  };
  template <class T>
  struct ResultTraits<Result<T>> {
    using Value = T;
    static constexpr bool fallible = true;
  };

  template <class R, class... A>
  void addFunction(const std::string& name, std::function<R(A...)> fn, std::vector<std::string> params) {
    using Traits = ResultTraits<R>;
    using Value = typename Traits::Value;
    Method m;
    for (size_t i = params.size(); i < sizeof...(A); ++i) params.push_back("a" + std::to_string(i));
    m.paramNames = std::move(params);
    (m.paramTypes.push_back(Codec<std::decay_t<A>>::ts()), ...);
    (collectTsDeclarations<std::decay_t<A>>(declarations_), ...);
    if constexpr (std::is_void_v<Value>) {
      m.resultType = "void";
    } else {
      m.resultType = Codec<Value>::ts();
      collectTsDeclarations<Value>(declarations_);
    }
    std::vector<std::string> names = m.paramNames;
    m.invoke = [name, names, fn = std::move(fn)](const WireJson& args, const ResultFrame& frame) -> CallOutcome {
      std::tuple<std::decay_t<A>...> values;
      std::string argError;
      decodeArgs(args, values, names, argError, std::index_sequence_for<A...>{});
      if (!argError.empty()) return {false, name + ": " + argError, "badArgument"};
      if constexpr (std::is_void_v<Value>) {
        if constexpr (Traits::fallible) {
          Status s = std::apply(fn, std::move(values));
          if (!s) return failed(s.error());
        } else {
          std::apply(fn, std::move(values));
        }
        return {true, ""};
      } else {
        auto encode = [&frame](const Value& v) {
          std::string out;
          out.reserve(frame.head.size() + Codec<Value>::sizeHint(v) + frame.tail.size() + frame.spare);
          preferLargePages(out.data(), out.capacity());
          out.append(frame.head);
          Codec<Value>::write(out, v);
          out.append(frame.tail);
          return out;
        };
        if constexpr (Traits::fallible) {
          R r = std::apply(fn, std::move(values));
          if (!r) return failed(r.error());
          return {true, encode(*r)};
        } else {
          return {true, encode(std::apply(fn, std::move(values)))};
        }
      }
    };
    methods_[name] = std::move(m);
  }

  template <class Tuple, size_t... I>
  static void decodeArgs(const WireJson& args, Tuple& values, const std::vector<std::string>& names, std::string& error,
                         std::index_sequence<I...>) {
    constexpr size_t n = sizeof...(I);
    if (!args.is_array()) {
      error = "Argumente müssen eine Liste sein";
      return;
    }
    if (args.size() != n) {
      error = "falsche Anzahl Argumente: erwartet " + std::to_string(n) + ", erhalten " + std::to_string(args.size());
      return;
    }
    (
        [&] {
          if (!error.empty()) return;
          using T = std::tuple_element_t<I, Tuple>;
          if (auto e = Codec<T>::decode(args[I], std::get<I>(values)))
            error = "Argument " + std::to_string(I + 1) + " (" + names[I] + "): " + e->what;
        }(),
        ...);
  }

  std::map<std::string, Method> methods_;
  std::map<std::string, std::string> declarations_;
};

}  // namespace oc

/*
 * Parses each spec into a type word and an optional field list, looks both up through Resolve and
 * records them in the selection. It stops at the first bad word, and the selection then holds only
 * what came before, so it is not to be used after a false return.
 */
#include "cli/type_choice.h"

#include <charconv>

namespace orvane {

namespace {

// An exact name, else a 0-based index; -1 when neither.
int Resolve(const std::string& word, int count, auto nameOf) {
  // Names are tried before numbers: a type named "3" at index 0 is what the word "3" picks.
  for (int i = 0; i < count; ++i)
    if (nameOf(i) == word) return i;
  int index = -1;
  auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), index);
  // The number must fill the whole word and lie in range, so "2x", "-1" and an empty word are all
  // refused.
  if (ec == std::errc() && ptr == word.data() + word.size() && index >= 0 && index < count)
    return index;
  return -1;
}

std::string Choices(int count, auto nameOf) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    s += "\n  " + std::to_string(i) + "  " + nameOf(i);
  }
  return s;
}

}  // namespace

bool ChooseSelection(const Product& product, const std::vector<std::string>& specs,
                     Selection& selection, std::string& error) {
  const int types = product.TypeCount();
  if (specs.empty()) {
    selection = WholeTable(product);
    return true;
  }
  selection = Selection::Nothing(types);

  auto typeName = [&](int i) { return product.TypeName(i); };
  int position = 0;
  for (const std::string& spec : specs) {
    size_t eq = spec.find('=');
    std::string typeWord = spec.substr(0, eq);
    int t = Resolve(typeWord, types, typeName);
    if (t < 0) {
      error = "unknown data type '" + typeWord +
              "'; the types of this log are:" + Choices(types, typeName);
      return false;
    }
    // Compared by index, so a type given once by name and once by number still counts as twice.
    if (selection.IsSelected(t)) {
      error = "data type '" + product.TypeName(t) + "' is given twice";
      return false;
    }
    // The position follows the specs, not the table: with "B" then "A", B gets 0 and A gets 1.
    selection.Select(t, position++);
    auto fieldName = [&](int i) { return product.FieldName(t, i); };
    const int fields = product.FieldCount(t);
    if (eq == std::string::npos) {
      selection.CheckFields(t, fields);
      continue;
    }
    std::string rest = spec.substr(eq + 1);
    std::vector<int> order;
    size_t start = 0;
    // "TYPE=" never enters the loop and leaves no field checked. A comma at the end is accepted,
    // while "F1,,F2" yields an empty word that goes to Resolve like any other.
    while (start < rest.size()) {
      size_t comma = rest.find(',', start);
      std::string word =
          rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      int f = Resolve(word, fields, fieldName);
      if (f < 0) {
        error = "unknown field '" + word + "' of data type '" + product.TypeName(t) +
                "'; its fields are:" + Choices(fields, fieldName);
        return false;
      }
      selection.Check(t, f);
      order.push_back(f);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    // The fields go out in the order given; given in table order, that is the table's.
    selection.OrderFields(t, fields, order);
  }
  return true;
}

}  // namespace orvane

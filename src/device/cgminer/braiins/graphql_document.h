#pragma once

// GraphQL documents built from selection trees, as the Braiins OS API is spoken here:
//
//   {bos{hostname,network{... on Dhcp{void}}}}
//   mutation ($enable:Boolean!){bos{setFaultLight(enable: $enable){enabled}}}
//
// A selection is written inside braces, siblings separated by "," without blanks. A mutation
// with variables declares them sorted by name, back to back ("$a:ID!$b:String!"). Variable
// values travel as JSON beside the document and never inside its text, so no value (a password,
// a pool URL) can change what the document asks for.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace cgminer::graphql {

// Variable values keep the member order they were built in (the tuning input's order matters).
using Variables = nlohmann::ordered_json;

// A field with its arguments ("log(target: BOSMINER)") or an inline fragment ("... on Dhcp"),
// and what is selected inside it.
struct Selection {
    std::string head;
    std::vector<Selection> inner;
};

Selection field(std::string head, std::vector<Selection> inner = {});
Selection on(std::string type, std::vector<Selection> inner);

struct Variable {
    std::string name;
    std::string type;  // String!, ID!, Boolean!, [String!]!, AutotuningIn!
    Variables value;
};

// What is posted: the document and its variables (null when there are none).
struct Operation {
    std::string document;
    Variables variables;

    bool operator==(const Operation&) const = default;
};

// "{a,b{c}}"
std::string selectionText(const std::vector<Selection>& selection);

// A query is its bare selection.
Operation query(const std::vector<Selection>& selection);
// "mutation" directly followed by the selection, or with variables
// "mutation ($name:type...)" and the selection.
Operation mutation(const std::vector<Selection>& selection, std::vector<Variable> variables = {});

}  // namespace cgminer::graphql

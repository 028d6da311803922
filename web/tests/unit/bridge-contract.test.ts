// Holds the page's bridge to the shell's command table. lib/command-contract.json is the table's
// own listing (a shell unit test fails when it no longer matches the table); here every command
// that lib/bridge.ts calls must send exactly the table's argument keys and declare exactly the
// table's result keys, nested records included. A key renamed on one side fails one of the two.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import ts from "typescript";
import { describe, expect, it } from "vitest";

type RecordContract = { record: string; fields: Record<string, RecordContract | null> };
type CommandContract = { command: string; arguments: string[]; result: RecordContract; producedFile: string | null };

const read = (relative: string) => readFileSync(fileURLToPath(new URL(relative, import.meta.url)), "utf8");
const table: CommandContract[] = JSON.parse(read("../../lib/command-contract.json")).commands;
const bridge = ts.createSourceFile("bridge.ts", read("../../lib/bridge.ts"), ts.ScriptTarget.ES2022, true);

function typeLiterals(source: ts.SourceFile): Map<string, ts.TypeLiteralNode> {
  const found = new Map<string, ts.TypeLiteralNode>();
  source.forEachChild((node) => {
    if (ts.isTypeAliasDeclaration(node) && ts.isTypeLiteralNode(node.type)) found.set(node.name.text, node.type);
  });
  return found;
}

const types = typeLiterals(bridge);

function recordOf(name: string): RecordContract {
  const literal = types.get(name);
  if (!literal) throw new Error(`bridge.ts declares no object type ${name}`);
  const fields: RecordContract["fields"] = {};
  for (const member of literal.members) {
    if (!ts.isPropertySignature(member) || !member.type) throw new Error(`${name} has a member that is no typed key`);
    const key = member.name.getText(bridge);
    const type = member.type;
    const nested = ts.isTypeReferenceNode(type) && types.has(type.typeName.getText(bridge));
    fields[key] = nested ? recordOf(type.typeName.getText(bridge)) : null;
  }
  return { record: name, fields };
}

// Every `invokeDesktopCommand<Result>("name", { keys })` in the bridge.
function bridgeCalls(source: ts.SourceFile) {
  const calls: Omit<CommandContract, "producedFile">[] = [];
  const visit = (node: ts.Node) => {
    if (
      ts.isCallExpression(node) &&
      ts.isIdentifier(node.expression) &&
      node.expression.text === "invokeDesktopCommand" &&
      node.typeArguments?.length === 1 &&
      ts.isTypeReferenceNode(node.typeArguments[0])
    ) {
      const [name, args] = node.arguments;
      if (!name || !ts.isStringLiteral(name) || !args || !ts.isObjectLiteralExpression(args)) {
        throw new Error(`a call in bridge.ts names no command or passes no object: ${node.getText(source)}`);
      }
      calls.push({
        command: name.text,
        arguments: args.properties.map((property) => property.name?.getText(source) ?? property.getText(source)),
        result: recordOf(node.typeArguments[0].typeName.getText(source)),
      });
    }
    node.forEachChild(visit);
  };
  visit(source);
  return calls;
}

// The field order of a record, nested records included: the JSON the shell writes follows it.
const keyOrder = (record: RecordContract): unknown[] =>
  Object.entries(record.fields).map(([key, nested]) => (nested ? [key, keyOrder(nested)] : key));

describe("the page's bridge and the shell's command table", () => {
  const calls = bridgeCalls(bridge);

  it("call the same commands with the same argument keys and result keys", () => {
    const fromTable = table.map(({ producedFile: _, ...entry }) => entry);
    const byCommand = (a: { command: string }, b: { command: string }) => a.command.localeCompare(b.command);
    expect([...calls].sort(byCommand)).toEqual([...fromTable].sort(byCommand));
    for (const call of calls) {
      const entry = table.find((e) => e.command === call.command)!;
      expect(keyOrder(call.result), call.command).toEqual(keyOrder(entry.result));
    }
  });

  it("name a produced file only by a key of the command's result", () => {
    for (const entry of table) {
      if (entry.producedFile !== null) expect(Object.keys(entry.result.fields)).toContain(entry.producedFile);
    }
    expect(table.filter((e) => e.producedFile).map((e) => e.command)).toEqual(["generate_webp", "render_jpeg_export"]);
  });
});

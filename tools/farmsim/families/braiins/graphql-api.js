// The Braiins OS GraphQL API at POST /graphql: every request is parsed and checked against the
// recorded schema (types, arguments, enum values, variables) before it runs, answers GraphQL
// "errors" as the server does, and needs a login: the "auth.login" mutation sets a session
// cookie that lasts `sessionLifetimeMs`; without a live one (or while `refuseRequests` counts
// down) the API answers "Unauthorized access". The model name and the release are
// readable without a login.
import { randomBytes } from 'node:crypto';
import { setTimeout as sleep } from 'node:timers/promises';
import { parseDocument } from './graphql/document.js';
import { execute } from './graphql/execute.js';
import { GraphqlSyntaxError } from './graphql/lexer.js';
import { parseSchema } from './graphql/schema.js';
import { coerceVariables, validateDocument } from './graphql/validate.js';
import { schemaText } from './recordings.js';
import { mutationRoot, queryRoot } from './resolvers.js';

export const SESSION_COOKIE = 'session';

let schema = null;
function loadedSchema() {
  schema ??= parseSchema(schemaText());
  return schema;
}

function json(status, value, headers = {}) {
  return { status, contentType: 'application/json', body: JSON.stringify(value), headers };
}

function sessionOf(state, headers, now) {
  for (const part of (headers.cookie ?? '').split(';')) {
    const [name, ...value] = part.trim().split('=');
    if (name !== SESSION_COOKIE) continue;
    const ends = state.sessions[value.join('=')];
    if (ends !== undefined && ends > now) return value.join('=');
  }
  return null;
}

function bare(selection) {
  return selection.filter((node) => !(node.kind === 'field' && node.name === '__typename'));
}

// Whether `selection` is exactly the chain of single fields `names`.
function selectsOnly(selection, names) {
  const nodes = bare(selection ?? []);
  if (nodes.length !== 1 || nodes[0].kind !== 'field' || nodes[0].name !== names[0]) return false;
  return names.length === 1 ? !bare(nodes[0].selection ?? []).length : selectsOnly(nodes[0].selection, names.slice(1));
}

// What runs without a login: the login itself, the model name and the release (which peers
// read before they log in).
function isPublic(document) {
  const roots = bare(document.selection);
  if (document.operation === 'mutation') return roots.every((node) => node.kind === 'field' && node.name === 'auth');
  return selectsOnly(document.selection, ['bosminer', 'info', 'modelName']) || selectsOnly(document.selection, ['bos', 'info', 'version', 'full']);
}

function fieldNames(selection, into = new Set()) {
  for (const node of selection) {
    if (node.kind === 'field') into.add(node.name);
    if (node.selection) fieldNames(node.selection, into);
  }
  return into;
}

export async function handleGraphql(state, request, { now }) {
  if (request.method !== 'POST') return json(405, { errors: [{ message: 'only POST is served here' }] });
  if (state.graphqlStatus !== null) {
    return { status: state.graphqlStatus, contentType: 'text/plain', body: 'upstream failure' };
  }
  let body;
  try {
    body = JSON.parse(request.body);
  } catch {
    return json(400, { errors: [{ message: 'the request body is not JSON' }] });
  }
  if (!body || typeof body.query !== 'string') return json(400, { errors: [{ message: 'the request has no query' }] });
  if (state.graphqlErrors) return json(200, { data: null, errors: state.graphqlErrors.map((message) => ({ message })) });

  let document;
  try {
    document = parseDocument(body.query);
  } catch (error) {
    if (!(error instanceof GraphqlSyntaxError)) throw error;
    return json(200, { errors: [{ message: error.message, locations: [error.location] }] });
  }
  const checked = validateDocument(loadedSchema(), document);
  if (checked.errors) return json(200, { errors: checked.errors });
  const variables = coerceVariables(loadedSchema(), document, body.variables);
  if (variables.errors) return json(200, { errors: variables.errors });

  if (!isPublic(document) && (state.refuseRequests > 0 || !sessionOf(state, request.headers, now))) {
    if (state.refuseRequests > 0) state.refuseRequests -= 1;
    const first = document.selection.find((node) => node.kind === 'field');
    return json(200, {
      data: null,
      errors: [{ message: 'Unauthorized access', locations: [{ line: first.line, column: first.column }], path: [first.alias ?? first.name] }],
    });
  }
  const delay = Math.max(0, ...[...fieldNames(document.selection)].map((name) => state.answerDelays[name] ?? 0));
  if (delay) await sleep(delay);

  const headers = {};
  const context = {
    state,
    now: Date.now(),
    startSession() {
      const token = randomBytes(16).toString('hex');
      state.sessions[token] = this.now + state.sessionLifetimeMs;
      headers['Set-Cookie'] = `${SESSION_COOKIE}=${token}; Path=/; HttpOnly`;
    },
  };
  const root = document.operation === 'mutation' ? mutationRoot(state) : queryRoot(state);
  const result = await execute(loadedSchema(), document, checked.rootType, root, variables.values, context);
  return json(200, result, headers);
}

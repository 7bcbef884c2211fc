// The LuxOS miner API (TCP 4028): reads for everyone, and the commands listed as needing a
// login refused unless their first parameter field is the open session's id. Per-command
// faults (a refusal, a close without reply, a hang) come before everything else.
import { CLOSE, HANG } from '../../lib/reply-text.js';
import { COMMANDS } from './commands.js';
import { commandsNeedingLogon } from './recordings.js';
import { READS } from './reads.js';
import { Refused, refusal } from './replies.js';
import { useSession } from './session.js';

const HANDLERS = { ...READS, ...COMMANDS };

function commandFault(state, command, now) {
  const fault = state.commandFaults[command];
  if (!fault) return null;
  if (fault === 'close') return CLOSE;
  if (fault === 'hang') return HANG;
  if (fault === 'error' || fault === 'fatal') return refusal(45, `Simulated failure of ${command}`, now, fault === 'fatal' ? 'F' : 'E');
  return refusal(fault.code ?? 45, fault.msg, now, fault.status ?? 'E');
}

// "a,b,c" -> ['a', 'b', 'c']; no parameter -> [].
function fieldsOf(parameter) {
  if (parameter === undefined || parameter === null) return [];
  return String(parameter).split(',');
}

export function handleApi(state, request, { now }) {
  if (request.invalid) return refusal(23, 'Invalid JSON', now);
  const { command } = request;
  const fault = commandFault(state, command, now);
  if (fault) return fault;
  let fields = fieldsOf(request.parameter);
  if (commandsNeedingLogon().has(command)) {
    if (!useSession(state, fields[0], now)) return refusal(314, 'Invalid session id', now);
    fields = fields.slice(1);
  }
  const handler = HANDLERS[command];
  if (!handler) return refusal(14, 'Invalid command', now);
  try {
    return handler(state, fields, now);
  } catch (error) {
    if (error instanceof Refused) return refusal(error.code, error.message, now);
    throw error;
  }
}

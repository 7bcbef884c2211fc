// The stock Antminer models the farm can play, and what sets them apart on the wire.
//
// layout   which stats shape the mining program writes:
//          modern  (S17/S19/S21/KS5/L7): four chain slots, sensor strings "78-50-69-70"
//          classic (S9 era bmminer): sixteen slots, boards in slots 6..8, numeric sensors
//          scrypt  (L3+ cgminer 4.9): four slots, numeric sensors, rates in MH
// program  the mining program: its name is the "version" member (BMMiner/CGMiner) and the
//          name of the stop/restart scripts the web interface offers
// olderControl  the older web interface: starting and stopping runs the program's scripts
//          (stopping it closes the miner API); no "miner-mode" sleep
// tuning   'profiles' (auto-tuning profile pages) or 'custom' (set_miner_conf_custom.cgi)

const MODERN = { layout: 'modern', program: 'bmminer', programVersion: '1.0.0', banner: ['CGMiner', 'cgminer 1.0.0'], chainSlots: [1, 2, 3], slotCount: 4, fanSlots: [1, 2, 3, 4], rateUnit: 'GH', groupSize: 3, olderControl: false, tuning: 'profiles', systemInfo: 'modern', conf: 'modern' };
const CLASSIC = { layout: 'classic', program: 'bmminer', programVersion: '2.0.0', banner: ['BMMiner', 'bmminer 1.0.0'], chainSlots: [6, 7, 8], slotCount: 16, fanSlots: [3, 6], fanSlotCount: 8, rateUnit: 'GH', groupSize: 8, olderControl: true, tuning: null, systemInfo: 'classic', conf: 'classic' };
const SCRYPT = { layout: 'scrypt', program: 'cgminer', programVersion: '4.9.0', banner: ['CGMiner', 'cgminer 4.9.0'], chainSlots: [1, 2, 3, 4], slotCount: 4, fanSlots: [1, 2], rateUnit: 'MH', groupSize: 8, olderControl: true, tuning: null, systemInfo: 'classic', conf: 'scrypt' };
const TUNING = { ...MODERN, olderControl: true, tuning: 'custom', conf: 'tuning' };

const MODELS = [
  { ...MODERN, name: 'Antminer S19j Pro', minerVersion: '49.0.1.3', built: 'Mon Mar 14 10:21:07 CST 2022', chips: 126, rate: 104000, frequency: 525, voltage: 1360, watts: 3068, kernel: 'Linux 4.9.38 #1 SMP PREEMPT Mon Mar 14 10:05:19 CST 2022' },
  { ...MODERN, name: 'Antminer S19 Pro', minerVersion: '49.0.1.3', built: 'Wed Nov 16 15:02:44 CST 2022', chips: 114, rate: 110000, frequency: 525, voltage: 1360, watts: 3250, kernel: 'Linux 4.9.38 #1 SMP PREEMPT Wed Nov 16 14:40:01 CST 2022' },
  { ...MODERN, name: 'Antminer S19k Pro', minerVersion: 'uart_trans.1.3', built: 'Thu May 15 09:12:30 CST 2025', chips: 77, rate: 120000, frequency: 590, voltage: 1320, watts: 2760, kernel: 'Linux 4.9.113 #1 SMP PREEMPT Thu May 15 08:51:12 CST 2025' },
  { ...MODERN, name: 'Antminer S21', minerVersion: 'uart_trans.1.3', built: 'Tue Aug 12 11:40:02 CST 2025', chips: 108, rate: 200000, frequency: 490, voltage: 1300, watts: 3500, kernel: 'Linux 4.9.113 #1 SMP PREEMPT Tue Aug 12 11:20:45 CST 2025' },
  { ...MODERN, name: 'Antminer KS5 Pro', program: 'cgminer', programVersion: '4.11.1', minerVersion: '0.0-2.0.0', built: 'Fri Jul 19 16:30:11 CST 2024', chips: 92, rate: 21000, frequency: 500, voltage: 1300, watts: 3150, kernel: 'Linux 4.9.38-tag- #1 SMP PREEMPT Fri Jul 19 16:02:39 CST 2024' },
  { ...MODERN, name: 'Antminer L7', program: 'cgminer', programVersion: '4.11.1', minerVersion: '0.0-1.0.3', built: 'Sat Jan 14 12:00:55 CST 2023', chips: 120, rate: 9500, rateUnit: 'MH', frequency: 420, voltage: 1280, watts: 3425, kernel: 'Linux 4.9.38 #1 SMP PREEMPT Sat Jan 14 11:41:03 CST 2023' },
  { ...TUNING, name: 'Antminer S17 Pro', minerVersion: '31.0.1.3', built: 'Tue Jun 30 18:03:21 CST 2020', chips: 48, rate: 53000, frequency: 700, voltage: 1820, watts: 2094, groupSize: 4, kernel: 'Linux 4.6.0-xilinx-g03c746f7 #1 SMP PREEMPT Tue Jun 30 17:44:51 CST 2020' },
  { ...TUNING, name: 'Antminer T17', minerVersion: '31.0.1.3', built: 'Tue Jun 30 18:03:21 CST 2020', chips: 30, rate: 40000, frequency: 650, voltage: 1820, watts: 2200, groupSize: 3, kernel: 'Linux 4.6.0-xilinx-g03c746f7 #1 SMP PREEMPT Tue Jun 30 17:44:51 CST 2020' },
  { ...CLASSIC, name: 'Antminer S9j', minerVersion: '16.8.1.3', built: 'Wed Aug 15 11:20:36 CST 2018', chips: 63, rate: 14500, frequency: 650, voltage: 880, watts: 1350, kernel: 'Linux 3.14.0-xilinx-ge8a2f71-dirty #82 SMP PREEMPT Tue May 16 19:49:53 CST 2017' },
  { ...CLASSIC, name: 'Antminer S9', minerVersion: '16.8.1.3', built: 'Fri Nov 17 17:37:49 CST 2017', chips: 63, rate: 13500, frequency: 650, voltage: 880, watts: 1323, kernel: 'Linux 3.14.0-xilinx-ge8a2f71-dirty #82 SMP PREEMPT Tue May 16 19:49:53 CST 2017' },
  { ...SCRYPT, name: 'Antminer L3+', minerVersion: '1.0.1.3', built: 'Thu Nov 23 14:47:11 CST 2017', chips: 72, rate: 504, frequency: 384, voltage: 940, watts: 800, kernel: 'Linux 3.8.13 #22 SMP Tue Dec 2 15:26:11 CST 2014' },
];

export const MODEL_NAMES = MODELS.map((model) => model.name);
export const DEFAULT_MODELS = ['Antminer S19j Pro', 'Antminer S9j', 'Antminer L3+', 'Antminer S19 Pro', 'Antminer S17 Pro', 'Antminer S21', 'Antminer T17', 'Antminer S9', 'Antminer S19k Pro', 'Antminer KS5 Pro', 'Antminer L7'];

// "Antminer S19 (88 TH)" and "antminer l3+" both find their model; firmware adds such tails.
function canonical(name) {
  return String(name).replace(/\(.*\)/, '').replace(/\s+/g, ' ').trim().toUpperCase();
}

// Any model text is accepted: an unknown one is played as the closest known family, so
// tests can use odd texts (variants, suffixes, other case) as the "Type" the firmware reports.
export function modelFor(name) {
  const wanted = canonical(name);
  const known = MODELS.find((model) => canonical(model.name) === wanted);
  if (known) return known;
  const like = (text) => MODELS.find((model) => model.name === text);
  let base = like('Antminer S19j Pro');
  if (/S9|T9/.test(wanted)) base = like('Antminer S9');
  else if (/L3/.test(wanted)) base = like('Antminer L3+');
  else if (/S17|T17/.test(wanted)) base = like('Antminer S17 Pro');
  return { ...base, name: String(name) };
}

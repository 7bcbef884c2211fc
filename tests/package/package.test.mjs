// The Debian package, installed for real by dpkg into a root of its own (no container: dpkg's
// --root with the maintainer scripts run outside a chroot, which act on $DPKG_ROOT only): its
// layout, its user, its enabled and verified unit, the program started as the unit starts it,
// and what an upgrade, a removal and a purge leave of the store and the settings.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import {
    chmodSync, copyFileSync, existsSync, lstatSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync,
    statSync, writeFileSync,
} from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { freePort, prepareDataDir, query, removeDir, root as repo, waitFor } from '../integration/support/agent.mjs';

function findPackage() {
    if (process.env.VETRA_PACKAGE) return process.env.VETRA_PACKAGE;
    const dir = path.join(repo, 'build/release');
    const debs = existsSync(dir) ? readdirSync(dir).filter((f) => /^vetrahub_.*\.deb$/.test(f)) : [];
    return debs.length ? path.join(dir, debs.sort().at(-1)) : null;
}

function missingTool() {
    for (const [tool, args] of [['dpkg', ['--version']], ['systemd-analyze', ['--version']], ['sqlite3', ['-version']]]) {
        try {
            execFileSync(tool, args, { stdio: 'ignore' });
        } catch {
            return `${tool} is not installed`;
        }
    }
    return false;
}

const deb = findPackage();
const problem = (!deb || !existsSync(deb) ? 'no package: build it with cpack in build/release, or set VETRA_PACKAGE' : false) || missingTool();
// Under CI a missing package or tool fails the suite; elsewhere it skips it.
const skip = process.env.CI ? false : problem;

const UNIT = 'usr/lib/systemd/system/vetrahub.service';
const ENV_FILE = 'etc/default/vetrahub';
const DATA = 'var/lib/vetrahub';

describe('the Debian package', { skip }, () => {
    let target;
    const at = (relative) => path.join(target, relative);
    const dpkg = (...args) =>
        execFileSync('dpkg', [`--root=${target}`, `--log=${at('dpkg.log')}`, '--force-script-chrootless', '--force-depends', ...args], {
            encoding: 'utf8',
            stdio: ['ignore', 'pipe', 'pipe'],
        });
    const status = () => {
        try {
            return execFileSync('dpkg-query', [`--root=${target}`, '-W', '-f=${Status}', 'vetrahub'], { encoding: 'utf8', stdio: 'pipe' });
        } catch {
            return 'not known';
        }
    };

    before(() => {
        assert.equal(problem, false, 'the package test needs the package and its tools under CI');
        target = mkdtempSync(path.join(os.tmpdir(), 'vetra-root-'));
        for (const dir of ['var/lib/dpkg/info', 'var/lib/dpkg/updates', 'var/log']) mkdirSync(at(dir), { recursive: true });
        writeFileSync(at('var/lib/dpkg/status'), '');
        writeFileSync(at('var/lib/dpkg/available'), '');
        dpkg('--install', deb);
    });
    after(() => {
        if (target) removeDir(target);
    });

    test('the package declares what it needs and holds the program, the unit and the settings', () => {
        const fields = execFileSync('dpkg-deb', ['--field', deb, 'Package', 'Depends'], { encoding: 'utf8' });
        assert.match(fields, /^Package: vetrahub$/m);
        assert.match(fields, /^Depends: .*\bsystemd\b/m);
        assert.match(fields, /^Depends: .*\blibc6\b/m); // found by dpkg-shlibdeps
        assert.match(fields, /^Depends: .*\blibcrypt1\b/m); // md5-crypt of the Whatsminer writes
        assert.equal(status(), 'install ok installed');

        const program = at('usr/bin/vetrahub');
        assert.equal(statSync(program).mode & 0o777, 0o755);
        assert.equal(execFileSync(program, ['--version'], { encoding: 'utf8' }), 'v1.7.1\n');
        assert.match(execFileSync(program, ['--help'], { encoding: 'utf8' }), /VETRA_CLOUD_URL/);

        // The settings file may hold the probe password: root only, and a conffile.
        assert.equal(statSync(at(ENV_FILE)).mode & 0o777, 0o600);
        assert.match(readFileSync(at(ENV_FILE), 'utf8'), /^#VETRA_CLOUD_URL=https:\/\//m);
        const conffiles = readFileSync(at('var/lib/dpkg/info/vetrahub.conffiles'), 'utf8');
        assert.equal(conffiles.trim(), `/${ENV_FILE}`);
        assert.ok(existsSync(at('usr/lib/sysusers.d/vetrahub.conf')));
    });

    test('the unit runs the program as its own user on /var/lib/vetrahub, sandboxed, and verifies', () => {
        const unit = readFileSync(at(UNIT), 'utf8');
        for (const line of [
            'User=vetrahub',
            'EnvironmentFile=-/etc/default/vetrahub',
            'ExecStart=/usr/bin/vetrahub --headless --data-dir /var/lib/vetrahub',
            'StateDirectory=vetrahub',
            'Restart=on-failure',
            'RestartPreventExitStatus=2',
            'WantedBy=multi-user.target',
        ]) {
            assert.ok(unit.split('\n').includes(line), `missing: ${line}`);
        }
        // A line it cannot use is only a warning to systemd: any message fails. The targets and
        // slices the unit is ordered against come from this machine's systemd, as on a system.
        for (const dir of ['/usr/lib/systemd/system', '/lib/systemd/system']) {
            if (!existsSync(dir)) continue;
            for (const name of readdirSync(dir)) {
                if (/\.(target|slice)$/.test(name) && !existsSync(at(`usr/lib/systemd/system/${name}`))) {
                    copyFileSync(path.join(dir, name), at(`usr/lib/systemd/system/${name}`));
                }
            }
        }
        const verified = spawnSync('systemd-analyze', ['verify', `--root=${target}`, '--man=no', `/${UNIT}`], { encoding: 'utf8' });
        assert.deepEqual({ status: verified.status, messages: verified.stderr + verified.stdout }, { status: 0, messages: '' });

        const security = execFileSync('systemd-analyze', ['security', '--offline=yes', `--root=${target}`, `/${UNIT}`], {
            encoding: 'utf8',
        });
        const exposure = Number(/Overall exposure level for vetrahub\.service: (\d+\.\d+)/.exec(security)?.[1]);
        // 10 is an unsandboxed service; the agent still needs the network, so some exposure stays.
        assert.ok(exposure <= 2.5, `exposure ${exposure}:\n${security}`);
    });

    test('installing creates the service user and enables the unit for boot', () => {
        const passwd = readFileSync(at('etc/passwd'), 'utf8');
        assert.match(passwd, /^vetrahub:x:\d+:\d+:Vetra Hub agent:\/var\/lib\/vetrahub:\/usr\/sbin\/nologin$/m);
        const wanted = at('etc/systemd/system/multi-user.target.wants/vetrahub.service');
        assert.ok(lstatSync(wanted).isSymbolicLink());
        assert.equal(readlinkSync(wanted), `/${UNIT}`);
    });

    test('the program started as the unit starts it keeps its store under /var/lib/vetrahub across a restart', async () => {
        const execStart = /^ExecStart=(.*)$/m.exec(readFileSync(at(UNIT), 'utf8'))[1].split(' ');
        // As systemd would: StateDirectory made the directory; the store on a port free here.
        const port = await freePort();
        const prepared = prepareDataDir({ config: { port } });
        mkdirSync(at(DATA), { recursive: true, mode: 0o700 });
        copyFileSync(path.join(prepared, 'devices.db'), at(`${DATA}/devices.db`));
        chmodSync(at(`${DATA}/devices.db`), 0o600);
        removeDir(prepared);
        const argv = execStart.map((arg) => (arg === '/var/lib/vetrahub' ? at(DATA) : arg.startsWith('/usr/') ? at(arg) : arg));

        const run = async () => {
            const child = spawn(argv[0], argv.slice(1), { stdio: 'ignore' });
            const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
            const log = () => (existsSync(at(`${DATA}/vetrahub.log`)) ? readFileSync(at(`${DATA}/vetrahub.log`), 'utf8') : '');
            const before = log().split('Running server on host').length;
            await waitFor(() => log().split('Running server on host').length > before || child.exitCode !== null, { what: 'the service to listen' });
            child.kill('SIGTERM');
            return exited;
        };
        assert.equal(await run(), 0); // a stop by systemd is no failure
        query(at(DATA), "INSERT INTO tokens (key, name) VALUES ('5e0d7c2a-8f41-4b6e-9d3a-0c7f1e2b4a6d', 'Kept')");
        assert.equal(await run(), 0);
        assert.deepEqual(query(at(DATA), 'SELECT name FROM tokens'), [{ name: 'Kept' }]);
        assert.equal(statSync(at(`${DATA}/vetrahub.log`)).mode & 0o777, 0o600);
    });

    test('the status-bar menu is a module apart: the program links no GTK and finds the installed module', async () => {
        const needed = (file) =>
            [...execFileSync('readelf', ['--dynamic', file], { encoding: 'utf8' }).matchAll(/\(NEEDED\).*\[(.+)\]/g)].map((m) => m[1]);
        const program = needed(at('usr/bin/vetrahub'));
        assert.deepEqual(program.filter((lib) => /gtk|gdk|appindicator|X11|wayland/i.test(lib)), [], program.join(' '));
        const modules = readdirSync(at('usr/lib'), { recursive: true }).filter((f) => f.endsWith('/vetrahub-status-bar.so'));
        assert.equal(modules.length, 1, modules.join(' '));
        assert.match(modules[0], /(^|\/)vetrahub\/vetrahub-status-bar\.so$/);
        assert.ok(needed(at(`usr/lib/${modules[0]}`)).some((lib) => /appindicator/.test(lib)));

        // Named a desktop that is not there, the program loads the module, which finds no display:
        // the agent says so and runs headless.
        const port = await freePort();
        const dir = prepareDataDir({ config: { port } });
        try {
            const child = spawn(at('usr/bin/vetrahub'), ['--data-dir', dir], {
                env: { ...process.env, DISPLAY: ':4242', WAYLAND_DISPLAY: '', GDK_BACKEND: 'x11' },
                stdio: 'ignore',
            });
            const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
            const log = () => (existsSync(path.join(dir, 'vetrahub.log')) ? readFileSync(path.join(dir, 'vetrahub.log'), 'utf8') : '');
            await waitFor(() => /Running server on host/.test(log()) || child.exitCode !== null, { what: 'the agent to listen' });
            child.kill('SIGTERM');
            assert.equal(await exited, 0);
            assert.doesNotMatch(log(), /Status-bar menu module/);
            assert.match(log(), /No status-bar menu on this desktop; running headless/);
        } finally {
            removeDir(dir);
        }
    });

    test('an upgrade and a removal keep the store and the settings; a purge removes them', () => {
        const store = at(`${DATA}/devices.db`);
        if (!existsSync(store)) {
            mkdirSync(at(DATA), { recursive: true });
            writeFileSync(store, 'store');
        }
        const storeBytes = readFileSync(store);
        const settings = readFileSync(at(ENV_FILE), 'utf8').replace('#VETRA_CLOUD_URL=', 'VETRA_CLOUD_URL=');
        writeFileSync(at(ENV_FILE), settings);

        dpkg('--install', deb); // the same version again: the upgrade path of the scripts
        assert.equal(status(), 'install ok installed');
        assert.deepEqual(readFileSync(store), storeBytes);
        assert.equal(readFileSync(at(ENV_FILE), 'utf8'), settings);

        dpkg('--remove', 'vetrahub');
        assert.equal(status(), 'deinstall ok config-files');
        assert.ok(!existsSync(at('usr/bin/vetrahub')));
        assert.ok(!existsSync(at(UNIT)));
        assert.deepEqual(readFileSync(store), storeBytes);
        assert.equal(readFileSync(at(ENV_FILE), 'utf8'), settings);

        dpkg('--purge', 'vetrahub');
        assert.equal(status(), 'not known');
        assert.ok(!existsSync(at(DATA)));
        assert.ok(!existsSync(at(ENV_FILE)));
        assert.ok(!existsSync(at('etc/systemd/system/multi-user.target.wants/vetrahub.service')));
    });
});

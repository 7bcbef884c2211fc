export default {
  app: {
    name: 'Vetra Hub',
    footer: 'Vetra Hub — agent console of the mining farm',
    panel: 'Control and monitoring panel',
  },
  nav: {
    add: 'Add miner',
    miners: 'Miners',
    settings: 'Settings',
    log: 'Log',
    language: 'Switch language',
  },
  common: {
    loading: 'Please wait, loading ...',
    success: 'Success',
    confirmTitle: 'Confirmation',
    yes: 'Yes',
    cancel: 'Cancel',
    save: 'Save',
    back: 'Back',
    add: 'Add',
    delete: 'Delete',
    edit: 'Edit',
    noData: 'No data',
  },
  errors: {
    network: 'The agent did not answer. Check that it is running and try again.',
    status: 'Request failed with status {status}',
    refused: 'The change was not accepted',
  },
  auth: {
    title: 'Workspace authorization',
    dialogTitle: 'Add workspace',
    text: 'Specify the workspace token from the',
    link: 'control and monitoring panel',
    placeholder: 'Enter workspace API token',
    next: 'Next',
    required: 'Value is required',
    invalidToken: 'Invalid API token',
    duplicateToken: 'API token has already been added',
  },
  add: {
    title: 'Add miner',
    steps: {
      scan: 'Scan network',
      append: 'Append miners',
      done: 'Done',
    },
    scan: {
      single: 'Single',
      range: 'Range',
      cidr: 'CIDR',
      text: 'Select a range and enter the IP address',
      invalid: 'IP address is not correct',
      button: 'Scan network',
    },
    append: {
      text: 'To add devices, you must specify the login and password from the miners web control panel',
      workspace: 'Workspace',
      selectWorkspace: 'Select workspace',
      workspaceRequired: 'Select a workspace',
      deleteToken: 'Are you sure you want to delete the token?',
      login: 'Login',
      loginPlaceholder: 'Enter login',
      loginRequired: 'Login is required',
      password: 'Password',
      passwordPlaceholder: 'Enter password',
      passwordRequired: 'Password is required',
      whatsminer: 'For Whatsminer devices, you need to change the administrator password and enable the API',
      luxos: 'For Antminer devices running LuxOS firmware, the login/password values can be arbitrary',
      found: 'Miners found: {count}',
      model: 'Model',
      type: 'Type in VETRA',
      ip: 'Ip address',
      mac: 'Mac address',
      select: 'Select',
      chooseTypes: 'Choose the type of every highlighted miner',
      submit: 'Add miners',
      notFound: 'Miners not found',
    },
    done: {
      title: 'Done',
      ip: 'Ip address',
      status: 'Status',
      finish: 'Done',
    },
  },
  miners: {
    title: 'Miners',
    search: 'Search by id, model or ip address',
    id: '#',
    model: 'Model',
    status: 'Status',
    ok: 'Ok',
    invalid: 'Invalid credentials',
    ip: 'Ip address',
    mac: 'Mac address',
    deleteConfirm: 'Are you sure to delete miner?',
    deleteAll: 'Delete all',
    deleted: 'Success, miner deleted.',
    failed: 'Ooops, {error}',
    credentials: {
      title: 'Change credentials',
      login: 'Login',
      password: 'Password',
      loginRequired: 'Login is required',
      passwordRequired: 'Password is required',
      refused: 'The miner did not accept this login and password',
    },
  },
  settings: {
    title: 'Settings',
    keys: 'Workspace keys',
    id: '#',
    workspace: 'Workspace',
    token: 'Token',
    deleteToken: 'Are you sure to delete api token?',
    agent: 'Agent settings',
    saved: 'Settings successfully updated',
    moving: 'The console now opens on port {port}',
    adjusted: 'The agent adjusted some values',
    units: {
      sec: 'sec',
      min: 'min',
      ms: 'ms',
    },
    limits: {
      http_timeout: 'The report period must be between 5 and 15 minutes',
      ws_write_timeout: 'The frequency of data transmission must be between 5 and 30 seconds',
      password_verification_timeout: 'Access credentials verification must be between 1 and 30 minutes',
      retry_connection_timeout: 'Reconnection frequency must be between 1 and 20 minutes',
      request_timeout: 'Miner connection timeout must be between 20 milliseconds and 5 seconds',
      cache_log_timeout: 'Log export frequency must be between 2 and 20 minutes',
    },
    items: {
      networkLocalListing: {
        title: 'Local network access',
        description:
          'When on, the console and the local API answer only on this computer (127.0.0.1). When off, they listen on all network interfaces, and anyone on the farm network who can reach the port can use them.',
      },
      port: {
        title: 'Application port',
        description:
          'The TCP port on which the agent serves this console and its local API (8081 by default). After saving, the web service restarts on the new port and this page follows it.',
      },
      loadingARP: {
        title: 'IP address reconfiguration',
        description:
          "The agent knows each miner by its MAC address, read from this computer's ARP table or else from the miner itself, and uses it to find the miner again after its IP address changes. The switch affects only the demo device at 0.0.0.0, which reports its MAC address itself while the switch is on.",
      },
      ws_write_timeout: {
        title: 'The frequency of data transmission',
        description:
          "How often the agent collects each miner's full state and sends it to the cloud service over the real-time channel. Shorter periods keep the panel more current but put more load on the miners and the network.",
      },
      password_verification_timeout: {
        title: 'Access credentials verification',
        description:
          'How often the agent checks that each miner still accepts its stored login and password. A miner whose credentials stop working is marked "Invalid credentials" in the miner list.',
      },
      retry_connection_timeout: {
        title: 'Reconnection frequency',
        description:
          'How often the agent looks again for a miner it could not connect to, by searching the ARP table for its MAC address. Once the miner is found, the agent connects to it at its current address.',
      },
      request_timeout: {
        title: 'Miner connection timeout',
        description:
          'How long the agent waits for a miner to answer a single request before giving up. Raise it for slow or busy networks; lower values let unreachable miners fail sooner.',
      },
      whatsminer_download_log: {
        title: 'Whatsminer log export',
        description:
          'Allows the agent to download the logs of Whatsminer devices and send them with their state. This version of the agent does not manage Whatsminer devices yet, so the switch has no effect for now.',
      },
      cache_log_timeout: {
        title: 'Log export frequency',
        description:
          'How long a log downloaded from a miner is reused before the agent downloads it again (2 to 20 minutes). Longer periods spare the miners; shorter ones keep the logs in the cloud fresher.',
      },
    },
  },
  log: {
    title: 'Log',
    empty: 'The log is empty',
    top: 'Back to top',
  },
}

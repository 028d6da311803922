// Starts the sign-in and job stand-ins together (they share the access-token key). Run directly,
// it serves until interrupted; tests import `startStandIns` and close what it returns.
import { fileURLToPath } from "node:url";
import { startAuthStandIn } from "./auth-stand-in.mjs";
import { startJobStandIn } from "./job-stand-in.mjs";
import { standInSettings } from "./settings.mjs";

export async function startStandIns(overrides = {}) {
  const settings = standInSettings(overrides);
  const auth = await startAuthStandIn(settings);
  let jobs;
  try {
    jobs = await startJobStandIn(settings);
  } catch (error) {
    await auth.close();
    throw error;
  }
  return {
    settings,
    auth,
    jobs,
    close: () => Promise.all([auth.close(), jobs.close()]),
  };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  try {
    const standIns = await startStandIns();
    const { account } = standIns.settings;
    console.log(`sign-in stand-in: ${standIns.auth.url} (seeded account ${account.email})`);
    console.log(`job stand-in:     ${standIns.jobs.url}`);
    const stop = () => standIns.close().then(() => process.exit(0));
    process.on("SIGINT", stop);
    process.on("SIGTERM", stop);
  } catch (error) {
    console.error(`Could not start the local stand-ins: ${error.message}`);
    process.exit(1);
  }
}

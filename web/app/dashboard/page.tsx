import { DashboardShell } from "@/components/DashboardShell";

export default function DashboardRoute() {
  return <DashboardShell />;
}

export default function DashboardPage() {
  return <main className="zarvo-shell" />;
}

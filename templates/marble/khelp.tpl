<!DOCTYPE html>
<html lang="en">
<head>
<title>Screening help - %%product%%</title>
%%include%%head.inc%%
</head>
<body>
%%include%%nav.inc%%
<main class="page">
<div class="card">
<h1>Help on mail screening</h1>
%%include%%notice.inc%%
<p>Mail screening sorts unwanted mail out before you see it. Its settings page lists the senders you always accept and the ones you always refuse, and the words that mark a message as unwanted.</p>
<p>Add one address or word per line. An address may name a whole domain, such as <code>example.com</code>.</p>
<p>Screened messages are kept aside for a while, so a message that was screened by mistake can still be found.</p>
<p>Sign out when you are done, above all on a shared computer.</p>
</div>
%%include%%foot.inc%%
</main>
</body>
</html>
